/*
 * Reads a file's access ACL through libacl and returns it as text with numeric ids, one entry per
 * line, or "no ACL:" with errno's text.
 */
#include "acl_text.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstring>
#include <sys/acl.h>

namespace vandrel::test {

std::string AclText(const std::string& path)
{
    acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return std::string("no ACL: ") + std::strerror(errno);
    // Numeric ids: the names depend on the machine's user list.
    char* text = ::acl_to_any_text(acl, nullptr, '\n', TEXT_NUMERIC_IDS);
    std::string result = text != nullptr ? text : "";
    ::acl_free(text);
    // Trailing line ends are stripped so expected texts need none.
    while (!result.empty() && result.back() == '\n')
        result.pop_back();
    ::acl_free(acl);
    return result;
}

} // namespace vandrel::test
