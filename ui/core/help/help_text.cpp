/*
 * Supplies the help page's two texts as spans over arrays that live for the whole run, so callers
 * can keep a span without copying the lines. Both arrays are fixed at compile time. Nothing here
 * lays out or draws them.
 */
#include "ui/core/help/help_text.h"

#include <array>

namespace vandrel {

// The array is a function-local static constexpr, so the span returned stays valid after the call,
// and every call returns a view of the same storage.
std::span<const std::string_view> HelpText() {
  // Lines 5 to 59 are the encoder's own usage text, as xdelta3 3.0z prints it.
  static constexpr std::array<std::string_view, 62> kLines = {
      "xdelta3 version 3.0z, copyright Joshua MacDonald",
      "This program comes with no warranty of any kind.",
      "You may pass it on to others on the conditions",
      "that its licence file (COPYING) sets out.",
      "usage: xdelta3 [command/options] [input [output]]",
      "make patch:",
      "",
      "  xdelta3.exe -e -s old_file new_file delta_file",
      "",
      "apply patch:",
      "",
      "  xdelta3.exe -d -s old_file delta_file decoded_new_file",
      "",
      "special command names:",
      "    config      prints xdelta3 configuration",
      "    decode      decompress the input",
      "    encode      compress the input",
      "    test        run the builtin tests",
      "special commands for VCDIFF inputs:",
      "    printdelta  print information about the entire delta",
      "    printhdr    print information about the first window",
      "    printhdrs   print information about all windows",
      "    recode      encode with new application/secondary settings",
      "    merge       merge VCDIFF inputs (see below)",
      "merge patches:",
      "",
      "  xdelta3 merge -m 1.vcdiff -m 2.vcdiff 3.vcdiff merged.vcdiff",
      "",
      "standard options:",
      "   -0 .. -9     compression level",
      "   -c           use stdout",
      "   -d           decompress",
      "   -e           compress",
      "   -f           force (overwrite, ignore trailing garbage)",
      "   -h           show help",
      "   -q           be quiet",
      "   -v           be verbose (max 2)",
      "   -V           show version",
      "memory options:",
      "   -B bytes     source window size",
      "   -W bytes     input window size",
      "   -P size      compression duplicates window",
      "   -I size      instruction buffer size (0 = unlimited)",
      "compression options:",
      "   -s source    source file to copy from (if any)",
      "   -S [djw|fgk] enable/disable secondary compression",
      "   -N           disable small string-matching compression",
      "   -D           disable external decompression (encode/decode)",
      "   -R           disable external recompression (decode)",
      "   -n           disable checksum (encode/decode)",
      "   -C           soft config (encode, undocumented)",
      "   -A [apphead] disable/provide application header (encode)",
      "   -J           disable output (check/compute only)",
      "   -T           use alternate code table (test)",
      "   -m           arguments for \"merge\"",
      "the XDELTA environment variable may contain extra args:",
      "   XDELTA=\"-s source-x.y.tar.gz\" \\",
      "   tar --use-compress-program=xdelta3 \\",
      "       -cf target-x.z.tar.gz.vcdiff target-x.y",
      "",
      "",
      "                                             Vandrel 1.0",
  };
  // The array converts to a span of all its 62 entries. More initialisers than that would not
  // compile, while fewer would leave empty views that show as blank lines at the end.
  return kLines;
}

// The same static storage as HelpText, so this two-line span never dangles either.
std::span<const std::string_view> CreditText() {
  // Plain ASCII like the help text. The count 2 is part of the type, so a third line needs the
  // size changed as well.
  static constexpr std::array<std::string_view, 2> kLines = {"Vandrel 1.0", "xdelta3 3.0z"};
  return kLines;
}

}  // namespace vandrel
