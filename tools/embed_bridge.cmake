# Generates an assembly file that carries the MetaTrader bridge service byte
# for byte: the compiled VantorellBridge.ex5 when resources/mt5 holds one,
# otherwise its MQL5 source (the terminal's compiler does not run here). The
# file name travels with the bytes so the installer writes the right one.
if(EXISTS "${SRC_DIR}/VantorellBridge.ex5")
  set(file "${SRC_DIR}/VantorellBridge.ex5")
else()
  set(file "${SRC_DIR}/VantorellBridge.mq5")
endif()
get_filename_component(name "${file}" NAME)
set(asm "  .section .rodata\n")
string(APPEND asm "  .global vantorell_bridge_name\n  .global vantorell_bridge_data\n  .global vantorell_bridge_size\n")
string(APPEND asm "vantorell_bridge_name: .asciz \"${name}\"\n")
string(APPEND asm "vantorell_bridge_data: .incbin \"${file}\"\nbridge_end:\n  .byte 0\n")
string(APPEND asm "  .balign 8\nvantorell_bridge_size: .quad bridge_end - vantorell_bridge_data\n")
string(APPEND asm "  .section .note.GNU-stack,\"\",@progbits\n")
file(WRITE "${OUT}" "${asm}")
