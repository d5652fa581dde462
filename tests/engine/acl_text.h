#pragma once
// A file's access ACL as the tests compare it (Linux, libacl).

#include <string>

namespace vandrel::test {

// The access ACL of the file at `path` as text, one entry a line, with numeric
// ids; "no ACL: <reason>" when it cannot be read.
std::string AclText(const std::string& path);

} // namespace vandrel::test
