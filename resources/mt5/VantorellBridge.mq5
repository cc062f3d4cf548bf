//+------------------------------------------------------------------+
//| VantorellBridge: exports closed bars for the Vantorell journal.  |
//|                                                                  |
//| Runs as a terminal service. Everything it exchanges with the     |
//| journal lives in the terminals' common files folder:             |
//|   Vantorell\config.json            written by the journal        |
//|   Vantorell\<server>\status.json   written here                  |
//|   Vantorell\<server>\PAIR_TF.csv   written here, one per pair    |
//|                                    and timeframe                 |
//| The journal reads these files while this service writes them, so |
//| every file is written under a .tmp name and then moved over the  |
//| target: a reader sees the old file or the new one, never half.   |
//+------------------------------------------------------------------+
#property service
#property copyright "Vantorell"
#property version   "1.00"
#property description "Exports closed candles to the Vantorell trading journal."

#define EXCHANGE_FOLDER "Vantorell"
#define CONFIG_FILE     "Vantorell\\config.json"
#define BARS_PER_FILE   5000
#define LOOP_MS         2000
#define STATUS_EVERY_S  10

// The journal's six timeframes, in its order; no others are exported.
ENUM_TIMEFRAMES g_periods[6] = {PERIOD_M5, PERIOD_M15, PERIOD_M30, PERIOD_H1, PERIOD_H4, PERIOD_D1};
string          g_tf_names[6] = {"M5", "M15", "M30", "H1", "H4", "D1"};

// One configured pair and the broker symbol found for it ("" when none).
struct PairSlot
  {
   string            pair;
   string            symbol;
   datetime          written[6];   // open time of the newest bar in each file
  };

PairSlot g_slots[];
string   g_config_text = "";
bool     g_config_ok = false;
bool     g_enabled = false;
string   g_aliases[];

//+------------------------------------------------------------------+
//| Reads a whole text file of the common folder ("" when missing).  |
//+------------------------------------------------------------------+
bool ReadCommonText(const string name, string &text)
  {
   text = "";
   if(!FileIsExist(name, FILE_COMMON))
      return(false);
   int h = FileOpen(name, FILE_READ | FILE_TXT | FILE_ANSI | FILE_COMMON | FILE_SHARE_READ | FILE_SHARE_WRITE);
   if(h == INVALID_HANDLE)
      return(false);
   while(!FileIsEnding(h))
      text += FileReadString(h);
   FileClose(h);
   return(true);
  }

//+------------------------------------------------------------------+
//| The temporary name of a file: its extension replaced by "tmp".   |
//+------------------------------------------------------------------+
string TmpName(const string name)
  {
   int dot = -1;
   for(int at = StringFind(name, "."); at >= 0; at = StringFind(name, ".", at + 1))
      dot = at;
   int sep = -1;
   for(int at = StringFind(name, "\\"); at >= 0; at = StringFind(name, "\\", at + 1))
      sep = at;
   if(dot <= sep)
      return(name + ".tmp");
   return(StringSubstr(name, 0, dot) + ".tmp");
  }

//+------------------------------------------------------------------+
//| Opens the temporary file of a target in the common folder.       |
//+------------------------------------------------------------------+
int OpenTmp(const string name)
  {
   return(FileOpen(TmpName(name), FILE_WRITE | FILE_TXT | FILE_ANSI | FILE_COMMON));
  }

//+------------------------------------------------------------------+
//| Closes the temporary file and moves it over the target.          |
//+------------------------------------------------------------------+
bool CommitTmp(const int h, const string name)
  {
   FileClose(h);
   string tmp = TmpName(name);
   if(!FileMove(tmp, FILE_COMMON, name, FILE_COMMON | FILE_REWRITE))
     {
      FileDelete(tmp, FILE_COMMON);
      return(false);
     }
   return(true);
  }

bool WriteCommonAtomically(const string name, const string text)
  {
   int h = OpenTmp(name);
   if(h == INVALID_HANDLE)
      return(false);
   FileWriteString(h, text);
   return(CommitTmp(h, name));
  }

//+------------------------------------------------------------------+
//| The array of texts under a key of the journal's compact JSON.    |
//| The journal writes only codes of A-Z, 0-9, "=" and "|", without |
//| blanks or escapes, so a plain scan is enough.                    |
//+------------------------------------------------------------------+
int JsonTextArray(const string json, const string key, string &out[])
  {
   ArrayResize(out, 0);
   int at = StringFind(json, "\"" + key + "\":[");
   if(at < 0)
      return(-1);
   int pos = at + StringLen(key) + 4;
   int end = StringFind(json, "]", pos);
   if(end < 0)
      return(-1);
   string body = StringSubstr(json, pos, end - pos);
   if(StringLen(body) == 0)
      return(0);
   string items[];
   int n = StringSplit(body, ',', items);
   for(int i = 0; i < n; i++)
     {
      string item = items[i];
      StringReplace(item, "\"", "");
      if(StringLen(item) == 0)
         continue;
      int k = ArraySize(out);
      ArrayResize(out, k + 1);
      out[k] = item;
     }
   return(ArraySize(out));
  }

//+------------------------------------------------------------------+
//| The broker symbols a pair may be listed under: itself first,     |
//| then its alias symbols in the order the journal sent them.       |
//+------------------------------------------------------------------+
int CandidateSymbols(const string pair, string &out[])
  {
   ArrayResize(out, 1);
   out[0] = pair;
   for(int i = 0; i < ArraySize(g_aliases); i++)
     {
      int eq = StringFind(g_aliases[i], "=");
      if(eq < 0 || StringSubstr(g_aliases[i], 0, eq) != pair)
         continue;
      string symbols[];
      int n = StringSplit(StringSubstr(g_aliases[i], eq + 1), '|', symbols);
      for(int j = 0; j < n; j++)
        {
         int k = ArraySize(out);
         ArrayResize(out, k + 1);
         out[k] = symbols[j];
        }
     }
   return(ArraySize(out));
  }

string FindBrokerSymbol(const string pair)
  {
   string candidates[];
   int n = CandidateSymbols(pair, candidates);
   for(int i = 0; i < n; i++)
     {
      bool custom = false;
      if(SymbolExist(candidates[i], custom))
        {
         SymbolSelect(candidates[i], true);
         return(candidates[i]);
        }
     }
   return("");
  }

//+------------------------------------------------------------------+
//| Re-reads config.json; rebuilds the pair list when it changed.    |
//+------------------------------------------------------------------+
void LoadConfig()
  {
   string text;
   if(!ReadCommonText(CONFIG_FILE, text) || StringFind(text, "\"enabled\":") < 0)
     {
      g_config_ok = false;
      g_config_text = "";
      ArrayResize(g_slots, 0);
      return;
     }
   if(g_config_ok && text == g_config_text)
     {
      // Same configuration: only retry pairs the broker did not offer yet
      // (a symbol may appear once the terminal has loaded its list).
      if(!g_enabled)
         return;
      for(int i = 0; i < ArraySize(g_slots); i++)
         if(g_slots[i].symbol == "")
            g_slots[i].symbol = FindBrokerSymbol(g_slots[i].pair);
      return;
     }
   g_config_ok = true;
   g_config_text = text;
   g_enabled = StringFind(text, "\"enabled\":true") >= 0;
   string pairs[];
   JsonTextArray(text, "pairs", pairs);
   JsonTextArray(text, "aliases", g_aliases);
   ArrayResize(g_slots, ArraySize(pairs));
   for(int i = 0; i < ArraySize(pairs); i++)
     {
      g_slots[i].pair = pairs[i];
      g_slots[i].symbol = g_enabled ? FindBrokerSymbol(pairs[i]) : "";
      for(int t = 0; t < 6; t++)
         g_slots[i].written[t] = 0;
     }
  }

//+------------------------------------------------------------------+
//| The trade server's folder name: the server name with characters  |
//| that a file name cannot hold replaced.                           |
//+------------------------------------------------------------------+
string ServerFolder()
  {
   string server = AccountInfoString(ACCOUNT_SERVER);
   if(StringLen(server) == 0)
      return("");
   string bad = "\\/:*?\"<>|";
   for(int i = 0; i < StringLen(bad); i++)
      StringReplace(server, StringSubstr(bad, i, 1), "_");
   if(server == "." || server == "..")
      return("");
   return(server);
  }

string Pad2(const int v) { return(v < 10 ? "0" + IntegerToString(v) : IntegerToString(v)); }

//+------------------------------------------------------------------+
//| One bar as a line of the terminal's own bar export:              |
//| DATE TIME OPEN HIGH LOW CLOSE TICKVOL VOL SPREAD, tab separated, |
//| in the trade server's clock.                                     |
//+------------------------------------------------------------------+
string BarLine(const MqlRates &r, const int digits)
  {
   MqlDateTime t;
   TimeToStruct(r.time, t);
   return(IntegerToString(t.year) + "." + Pad2(t.mon) + "." + Pad2(t.day) + "\t" +
          Pad2(t.hour) + ":" + Pad2(t.min) + ":" + Pad2(t.sec) + "\t" +
          DoubleToString(r.open, digits) + "\t" + DoubleToString(r.high, digits) + "\t" +
          DoubleToString(r.low, digits) + "\t" + DoubleToString(r.close, digits) + "\t" +
          IntegerToString(r.tick_volume) + "\t" + IntegerToString(r.real_volume) + "\t" +
          IntegerToString(r.spread) + "\r\n");
  }

//+------------------------------------------------------------------+
//| Rewrites PAIR_TF.csv when a newer closed bar exists. Position 1  |
//| skips the bar still forming, so only closed bars are written.    |
//+------------------------------------------------------------------+
void ExportSeries(const string folder, PairSlot &slot, const int t)
  {
   MqlRates rates[];
   ArraySetAsSeries(rates, false);
   int n = CopyRates(slot.symbol, g_periods[t], 1, BARS_PER_FILE, rates);
   if(n <= 0)
      return;   // history still loading; tried again next round
   if(rates[n - 1].time == slot.written[t])
      return;
   int digits = (int)SymbolInfoInteger(slot.symbol, SYMBOL_DIGITS);
   // Named by the journal's code, not the broker's symbol: the journal stores
   // a file's bars under the code before the underscore.
   string name = folder + "\\" + slot.pair + "_" + g_tf_names[t] + ".csv";
   int h = OpenTmp(name);
   if(h == INVALID_HANDLE)
      return;
   FileWriteString(h, "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\r\n");
   for(int i = 0; i < n; i++)
      FileWriteString(h, BarLine(rates[i], digits));
   if(CommitTmp(h, name))
      slot.written[t] = rates[n - 1].time;
  }

//+------------------------------------------------------------------+
//| status.json: state, updated (Unix seconds), pairs, missing.      |
//+------------------------------------------------------------------+
void WriteStatus(const string folder)
  {
   string state = !g_config_ok ? "no-config" : (g_enabled ? "running" : "paused");
   string pairs = "";
   string missing = "";
   for(int i = 0; i < ArraySize(g_slots); i++)
     {
      if(g_slots[i].symbol == "")
        {
         if(g_enabled)
            missing += (StringLen(missing) > 0 ? "," : "") + "\"" + g_slots[i].pair + "\"";
         continue;
        }
      pairs += (StringLen(pairs) > 0 ? "," : "") + "{\"pair\":\"" + g_slots[i].pair +
               "\",\"symbol\":\"" + g_slots[i].symbol + "\"}";
     }
   string json = "{\"state\":\"" + state + "\",\"updated\":" + IntegerToString((long)TimeGMT()) +
                 ",\"pairs\":[" + pairs + "],\"missing\":[" + missing + "]}";
   WriteCommonAtomically(folder + "\\status.json", json);
  }

//+------------------------------------------------------------------+
void OnStart()
  {
   datetime last_status = 0;
   while(!IsStopped())
     {
      LoadConfig();
      string server = ServerFolder();
      if(server != "")
        {
         string folder = EXCHANGE_FOLDER + "\\" + server;
         FolderCreate(folder, FILE_COMMON);
         if(g_config_ok && g_enabled)
            for(int i = 0; i < ArraySize(g_slots) && !IsStopped(); i++)
               if(g_slots[i].symbol != "")
                  for(int t = 0; t < 6; t++)
                     ExportSeries(folder, g_slots[i], t);
         if(TimeGMT() - last_status >= STATUS_EVERY_S)
           {
            WriteStatus(folder);
            last_status = TimeGMT();
           }
        }
      Sleep(LOOP_MS);
     }
  }
//+------------------------------------------------------------------+
