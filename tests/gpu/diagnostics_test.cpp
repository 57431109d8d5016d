// Verbose dumps that the demo title's frames do not reach: the command-buffer dump's packet
// listing and its file, which lands only in an existing work/ folder, and the change hash's cap.
#include "gpu/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pm4_test_support.h"
#include "scratch_folder.h"

namespace ps4 {
namespace {

size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

// Runs body with the scratch folder as the working directory and returns what it printed.
template <typename Body>
std::string InFolder(const std::string& folder, Body body) {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  ::testing::internal::CaptureStdout();
  body();
  std::string output = ::testing::internal::GetCapturedStdout();
  std::filesystem::current_path(previous);
  return output;
}

TEST(CommandBufferDump, ListsWriteDataPacketsAndWritesTheBufferUnderWork) {
  // Filler, a type-0 header over two registers, a type-1 header, a WRITE_DATA of two values, a
  // NOP, and a WRITE_DATA whose body runs past the end of the buffer.
  std::vector<uint32_t> dwords = {0x80000000,
                                  0x00000002,
                                  7,
                                  8,
                                  0x40000000,
                                  9,
                                  test::Type3Header(0x37, 5),
                                  0x500,
                                  0x1000,
                                  0,
                                  0xAA,
                                  0xBB,
                                  test::Type3Header(0x10, 1),
                                  0,
                                  test::Type3Header(0x37, 6),
                                  0x500,
                                  0x2000};
  auto address = reinterpret_cast<uint64_t>(dwords.data());
  uint32_t bytes = static_cast<uint32_t>(dwords.size() * 4);
  test::ScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());

  std::string output = InFolder(folder.path(), [&] { DumpCommandBuffer(address, bytes, "dcb"); });
  EXPECT_NE(output.find("[gnm]   0006 WRITE_DATA n=5: 00000500 00001000 00000000 000000aa "
                        "000000bb\n"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("[gnm]   0014 WRITE_DATA n=6: 00000500 00002000\n"), std::string::npos)
      << output;
  EXPECT_EQ(Occurrences(output, "WRITE_DATA"), 2u);
  EXPECT_NE(output.find("[gnm]   first dwords: 80000000 00000002 00000007"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "the dump created a file or folder";

  std::filesystem::create_directory(folder.path() + "/work");
  InFolder(folder.path(), [&] { DumpCommandBuffer(address, bytes, "dcb"); });
  char name[64];
  snprintf(name, sizeof name, "work/dcb_%llx.bin", static_cast<unsigned long long>(address));
  std::string written = folder.Read(name);
  EXPECT_EQ(written, std::string(reinterpret_cast<const char*>(dwords.data()), bytes));
}

TEST(CommandBufferChange, ReportsChangesOnlyAndStopsAfterSixtyLines) {
  std::vector<uint32_t> dwords(16);
  Pm4Buffer buffer = {reinterpret_cast<uint64_t>(dwords.data()), dwords.size() * 4};
  ::testing::internal::CaptureStdout();
  for (uint32_t frame = 1; frame <= 150; ++frame) {
    dwords[0] = frame / 2;  // the bytes change every second frame
    ReportDrawBufferChange(frame, {&buffer, 1});
  }
  std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Occurrences(output, "[dcb] frame "), 60u);
  EXPECT_NE(output.find("[dcb] frame 1 changed -> "), std::string::npos);
  EXPECT_NE(output.find("(64 bytes)\n"), std::string::npos);
  EXPECT_EQ(output.find("[dcb] frame 3 changed"), std::string::npos);
  // Changes at frames 1, 2, 4, 6 ...: the sixtieth is frame 118, and the cap holds after it.
  EXPECT_NE(output.find("[dcb] frame 118 changed"), std::string::npos);
  EXPECT_EQ(output.find("[dcb] frame 120 changed"), std::string::npos);
}

}  // namespace
}  // namespace ps4
