# Writes OUT from IN with the Debian versions of the built-in encoder's sources
# (VERSIONS, written by scripts/build-encoder.sh) and the program folder.
include(${VERSIONS})
configure_file(${IN} ${OUT} @ONLY)
