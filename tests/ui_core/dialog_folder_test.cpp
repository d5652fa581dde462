// The folder a file dialog opens in: the field's folder, else the folder last
// chosen in this run, else home; never the current (program) folder.
#include "ui/core/dialog_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vandrel {
namespace {

struct FolderCase {
    const char* name;
    PathSyntax syntax;
    const char* field;
    const char* lastChosen;
    const char* expected;
};

TEST(DialogFolder, FieldThenLastChosenThenHome)
{
    // "C:" and "C:iso\" are folders on Windows too: the current folder of
    // drive C and a folder inside it. A dialog cannot start in either, as the
    // current folder of a drive is the program's, not the user's.
    const std::set<std::string> folders = {"/iso/", "/last/", "/", "D:\\iso\\", "D:\\last\\", "C:", "C:iso\\", "\\"};
    const auto isFolder = [&](const std::string& path) { return folders.count(path) > 0; };
    const FolderCase cases[] = {
        {"the field's folder", PathSyntax::Posix, "/iso/old.iso", "/last/", "/iso/"},
        {"the field's folder, also when the file is missing", PathSyntax::Posix, "/iso/gone.iso", "", "/iso/"},
        {"a field naming a folder by its trailing slash", PathSyntax::Posix, "/iso/", "/last/", "/iso/"},
        {"a file at the root", PathSyntax::Posix, "/old.iso", "/last/", "/"},
        {"empty field: the last chosen folder", PathSyntax::Posix, "", "/last/", "/last/"},
        {"blanks only: the last chosen folder", PathSyntax::Posix, "  ", "/last/", "/last/"},
        {"a relative path names no folder", PathSyntax::Posix, "iso/old.iso", "/last/", "/last/"},
        {"a bare name names no folder", PathSyntax::Posix, "old.iso", "/last/", "/last/"},
        {"the field's folder is gone", PathSyntax::Posix, "/gone/old.iso", "/last/", "/last/"},
        {"nothing chosen yet: home", PathSyntax::Posix, "", "", "/home/u"},
        {"the last chosen folder is gone: home", PathSyntax::Posix, "", "/removed/", "/home/u"},
        {"a relative last folder is never used", PathSyntax::Posix, "", "last/", "/home/u"},
        {"Windows: the field's folder", PathSyntax::Windows, "D:\\iso\\old.iso", "D:\\last\\", "D:\\iso\\"},
        {"Windows: a drive-relative path names no folder", PathSyntax::Windows, "D:old.iso", "D:\\last\\",
         "D:\\last\\"},
        {"Windows: an empty field", PathSyntax::Windows, "", "D:\\last\\", "D:\\last\\"},
        {"Windows: a drive-relative name whose drive's folder exists", PathSyntax::Windows, "C:old.iso",
         "D:\\last\\", "D:\\last\\"},
        {"Windows: a drive-relative path into an existing folder", PathSyntax::Windows, "C:iso\\old.iso",
         "D:\\last\\", "D:\\last\\"},
        {"Windows: a path from the current drive's root", PathSyntax::Windows, "\\old.iso", "D:\\last\\",
         "D:\\last\\"},
        {"Windows: a drive-relative last folder is never used", PathSyntax::Windows, "", "C:iso\\", "/home/u"},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DialogStartFolder(c.field, c.lastChosen, "/home/u", c.syntax, isFolder), c.expected);
    }
}

} // namespace
} // namespace vandrel
