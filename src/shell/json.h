#pragma once
// One JSON type for the whole core. Ordered, because several replies have a
// key order their readers rely on (error objects, chart reads).
#include <nlohmann/json.hpp>

namespace vantorell {
using Json = nlohmann::ordered_json;
}
