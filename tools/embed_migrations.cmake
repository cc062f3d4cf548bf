# Generates an assembly file that embeds every migrations/*.sql byte for byte
# (no line-end conversion: the stored checksum is over the exact bytes) and a
# table {name, data, size} that the database module reads.
file(GLOB files "${SRC_DIR}/*.sql")
list(SORT files)
set(asm "  .section .rodata\n")
set(table "")
set(i 0)
foreach(f ${files})
  get_filename_component(name "${f}" NAME)
  string(APPEND asm "m${i}_name: .asciz \"${name}\"\nm${i}_data: .incbin \"${f}\"\nm${i}_end:\n  .byte 0\n")
  string(APPEND table "  .quad m${i}_name, m${i}_data, m${i}_end - m${i}_data\n")
  math(EXPR i "${i} + 1")
endforeach()
# The table holds addresses, which a position-independent program relocates
# at load time: it lives in .data.rel.ro, not .rodata, to avoid text relocations.
string(APPEND asm "  .section .data.rel.ro\n  .balign 8\n  .global vantorell_migrations_table\n  .global vantorell_migrations_count\n")
string(APPEND asm "vantorell_migrations_table:\n${table}  .quad 0, 0, 0\n")
string(APPEND asm "vantorell_migrations_count:\n  .quad ${i}\n")
string(APPEND asm "  .section .note.GNU-stack,\"\",@progbits\n")
file(WRITE "${OUT}" "${asm}")
