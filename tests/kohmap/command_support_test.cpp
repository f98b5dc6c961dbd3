// kohmap's whole-file reader: a regular file is read whole, an input of
// unknown length (a pipe, a device) only up to its cap.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "TestUtil.h"
#include "kohmap/CommandSupport.h"

namespace kohmap {
namespace {

std::string Refusal(const std::string& path, std::int64_t cap) {
  try {
    ReadWholeFile(path, cap);
  } catch (const CommandError& e) {
    return e.what();
  }
  return "(read)";
}

TEST(ReadWholeFileTest, DevicesAndPipesAreReadUpToTheCap) {
  const std::string dir = ::testing::TempDir();
  const std::string regular = dir + "kohmap_whole_regular";
  kohport::test::WriteFile(regular, std::string(10000, 'r'));
  EXPECT_EQ(ReadWholeFile(regular, 4096).size(), 10000u);  // a regular file has an end

  EXPECT_EQ(Refusal("/dev/zero", 4096), "/dev/zero: input longer than 4096 bytes");

  const std::string fifo = dir + "kohmap_whole_fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::FILE* f = std::fopen(fifo.c_str(), "wb");
    if (f == nullptr) return;
    const std::string bytes(3000, 'p');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  });
  EXPECT_EQ(ReadWholeFile(fifo, 4096), std::string(3000, 'p'));  // shorter than the cap
  writer.join();

  EXPECT_EQ(Refusal(dir, 4096).find(dir + ": cannot read: Is a directory"), 0u);
  EXPECT_EQ(Refusal(dir + "kohmap_whole_absent", 4096),
            dir + "kohmap_whole_absent: cannot open: No such file or directory");
  ::unlink(fifo.c_str());
  std::remove(regular.c_str());
}

}  // namespace
}  // namespace kohmap
