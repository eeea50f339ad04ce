# Build settings of the lesson file cipher, checked when the build is configured.
#
# MIROVALE_GUARD_KEY: the 8-byte DES key, also the CBC initialisation vector, as 16 hexadecimal
#   digits. Lesson files are read only with the key they were written with, so the default is
#   the key every existing lesson file and the built-in lesson use.
# MIROVALE_GUARD_PASSPHRASE: the 44-character Base64 text that callers hand to both cipher
#   operations, which refuse to work with any other.
#
# Also runs as a script (cmake -DMIROVALE_GUARD_KEY=... -P MiroValeGuardSettings.cmake), which
# only checks the values.

set(MIROVALE_GUARD_KEY "7a1e6d94c2059e3f" CACHE STRING
  "Lesson file cipher key: 16 hexadecimal digits (DES key and CBC initialisation vector)")
set(MIROVALE_GUARD_PASSPHRASE "RTtXJlenlpEyWDIAnnoTonnIYECv816PZyxmLHp41jI=" CACHE STRING
  "Lesson file cipher pass phrase: 44 characters of Base64")

string(LENGTH "${MIROVALE_GUARD_KEY}" _mv_key_length)
if(NOT _mv_key_length EQUAL 16 OR NOT MIROVALE_GUARD_KEY MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "MIROVALE_GUARD_KEY must be 16 hexadecimal digits (8 bytes)")
endif()
string(LENGTH "${MIROVALE_GUARD_PASSPHRASE}" _mv_phrase_length)
if(NOT _mv_phrase_length EQUAL 44 OR NOT MIROVALE_GUARD_PASSPHRASE MATCHES "^[A-Za-z0-9+/]+=?=?$")
  message(FATAL_ERROR "MIROVALE_GUARD_PASSPHRASE must be 44 characters of Base64")
endif()
