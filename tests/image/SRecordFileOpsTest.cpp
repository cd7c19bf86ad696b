// The typed byte-file operations the loader and the export stand on: error
// codes and texts, open, create, read, write, size and close.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempFolder.h"
#include "vcl/FileOps.h"

namespace fs = std::filesystem;

namespace {

TEST(FileOpsErrors, MessagesOfTheRuntime)
{
    // Codes 103 and 32 have no text of their own and fall back to the number.
    struct {
        int Code;
        const char* Text;
    } Cases[] = {
        {2, "File not found"}, {3, "Invalid filename"}, {4, "Too many open files"},
        {5, "File access denied"}, {100, "Read beyond end of file"}, {101, "Disk full"},
        {106, "Invalid numeric input"}, {103, "I/O error 103"}, {32, "I/O error 32"},
    };
    for (const auto& C : Cases) {
        const vcl::EInOutError E(C.Code);
        EXPECT_EQ(E.Message(), C.Text);
        EXPECT_EQ(E.ErrorCode, C.Code);
    }
}

TEST(FileOpsErrors, ErrnoToCode)
{
    // EBUSY and ENXIO pass through unchanged, but EIO does not: it is 5 on Linux, which here
    // already means access denied, so it becomes 1005.
    struct {
        int Errno;
        int Code;
    } Cases[] = {
        {ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EINVAL, 3}, {EMFILE, 4}, {ENFILE, 4},
        {EACCES, 5}, {EPERM, 5}, {EROFS, 5}, {EISDIR, 5}, {ENOSPC, 101}, {EDQUOT, 101},
        {EIO, 1005}, {EBUSY, EBUSY}, {ENXIO, ENXIO},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(vcl::IOErrorCodeFromErrno(C.Errno), C.Code) << C.Errno;
    // With a path given, ENOENT is told apart by folder: the parent is missing here, so the result
    // is 3, not 2.
    EXPECT_EQ(vcl::IOErrorCodeFromErrno(ENOENT, "/no-such-folder-here/x"), 3);
}

class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(Dir.empty()); }
    testing_support::TTempFolder Folder{"corlith-fileops"};
    const fs::path& Dir = Folder.Path();
};

TEST_F(FileOpsTest, WriteThenReadBack)
{
    vcl::TByteFile F;
    F.Assign((Dir / "f.bin").string());
    F.Rewrite();
    F.BlockWrite("abcdef", 6);
    EXPECT_EQ(F.FileSize(), 6);
    F.Close();

    F.Reset(vcl::fmOpenRead);
    // The zero fill ends the string after the 6 bytes read.
    char Buf[10] = {};
    EXPECT_EQ(F.BlockRead(Buf, 4), 4);
    EXPECT_EQ(F.BlockRead(Buf + 4, 6), 2);   // short only at the end
    EXPECT_EQ(std::string(Buf), "abcdef");
    EXPECT_EQ(F.BlockRead(Buf, 6), 0);
    F.Reset(vcl::fmOpenRead);                // re-opens at the first byte
    EXPECT_EQ(F.BlockRead(Buf, 1), 1);
    EXPECT_EQ(Buf[0], 'a');
    // A file opened read-only refuses a write.
    try {
        F.BlockWrite("x", 1);
        ADD_FAILURE() << "wrote";
    } catch (const vcl::EInOutError& E) {
        EXPECT_EQ(E.ErrorCode, 5);
    }
}

TEST_F(FileOpsTest, OperationsOnClosedOrUnboundFile)
{
    vcl::TByteFile F;
    // TryReset returns its code instead of raising it; 102 is what it gives before Assign has set
    // a name.
    EXPECT_EQ(F.TryReset(), 102);
    // The plus turns each captureless lambda into a plain function pointer; as lambdas they would
    // have four different types and the type of the braced list could not be deduced.
    for (auto Op : {+[](vcl::TByteFile& F) { F.Close(); },
                    +[](vcl::TByteFile& F) { (void)F.FileSize(); },
                    +[](vcl::TByteFile& F) { char C; (void)F.BlockRead(&C, 1); },
                    +[](vcl::TByteFile& F) { F.BlockWrite("x", 1); }}) {
        try {
            Op(F);
            ADD_FAILURE() << "no error";
        } catch (const vcl::EInOutError& E) {
            EXPECT_EQ(E.ErrorCode, 103);
        }
    }
    // The folder exists and only the file is missing, hence 2 and not 3, and the failed open
    // leaves F closed.
    F.Assign((Dir / "missing").string());
    EXPECT_EQ(F.TryReset(vcl::fmOpenRead), 2);
    EXPECT_FALSE(F.IsOpen());
}

}  // namespace
