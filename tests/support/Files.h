// Small helpers shared by the foundation tests: a scratch folder, whole-file
// read/write, Intel HEX record composition and an application core on the
// heap (its image buffers are large).
#pragma once

#include "app/AppCore.h"
#include "base/RecordingHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korv::testutil {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/korv_found_XXXXXX";
        char* p = ::mkdtemp(tmpl);
        EXPECT_NE(p, nullptr);
        path_ = p ? p : "/tmp";
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path_ + "'";
        int rc = std::system(cmd.c_str());
        (void)rc;
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
    ASSERT_TRUE(f.good()) << path;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// One Intel HEX record line (no line end) with the checksum defined by the
// format: the two's complement of the byte sum of LL, AAAA, TT and data.
inline std::string Rec(uint8_t ll, uint16_t addr, uint8_t tt, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> bytes = {ll, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr), tt};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string s = ":";
    char buf[3];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", b);
        s += buf;
        sum += b;
    }
    std::snprintf(buf, sizeof buf, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    s += buf;
    return s;
}

// A data record whose LL matches its data.
inline std::string Data(uint16_t addr, const std::vector<uint8_t>& data)
{
    return Rec(static_cast<uint8_t>(data.size()), addr, 0x00, data);
}

inline std::vector<uint8_t> Seq(uint8_t first, size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(first + i);
    return v;
}

// Guards a test against code that blocks on a FIFO: if the guard is still
// alive after the given time, it opens the FIFO for writing and closes it
// again, which releases a reader blocked in Open() or read() (it then sees
// an empty file), and remembers that it had to.
class FifoWatchdog {
public:
    FifoWatchdog(std::string fifo, int seconds) : fifo_(std::move(fifo))
    {
        thread_ = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopped_; }))
                return;
            fired_ = true;
            for (int i = 0; i < 100 && !stopped_; ++i) {
                lock.unlock();
                const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
                lock.lock();
                done_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopped_; });
            }
        });
    }
    ~FifoWatchdog() { Stop(); }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    // Ends the guard; true when the guarded code had blocked.
    bool Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        done_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return fired_;
    }

private:
    std::string fifo_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool stopped_ = false;
    bool fired_ = false;
};

class NullTicks : public TickSource {
public:
    uint32_t TickCount() override { return 0; }
};

// An application core over a recording host.
struct CoreFixture {
    explicit CoreFixture(const VariantProfile& p) : core(std::make_unique<AppCore>(p, host, ticks)) {}
    RecordingHost host;
    NullTicks ticks;
    std::unique_ptr<AppCore> core;
};

} // namespace korv::testutil
