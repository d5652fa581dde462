#pragma once
// How a path stands in a job script: in double quotes, with "%" and '"'
// doubled so that no text of a field can end the quotes or name a variable.
// vandrel-cmd reads exactly this form back; header-only so that both sides
// and their tests share the one rule.

#include <string>
#include <string_view>

namespace vandrel {

inline std::string QuotedScriptPath(std::string_view path)
{
    std::string out = "\"";
    for (char c : path) {
        if (c == '%' || c == '"')
            out += c;
        out += c;
    }
    out += '"';
    return out;
}

} // namespace vandrel
