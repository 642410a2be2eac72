// The program on live input: a pipe whose writer stays open, and a terminal. Each line's
// records (and an error's message and status) must arrive while the input is still open.
// A deadline that passes fails the test; the program is killed, nothing hangs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "test_support.hpp"

namespace {

using namespace test_support;
using Clock = std::chrono::steady_clock;

// Generous, for a first start of wine or of an emulator on a loaded machine.
constexpr std::chrono::seconds deadline{20};

// The program, started through the shell with the given descriptors as its standard streams.
class Child {
public:
    // With `terminal`, the program gets a session of its own with that terminal instead.
    Child(int in, int out, int err, const char* terminal = nullptr)
        : process_([=]() mutable {
              if (terminal != nullptr) {
                  setsid();
                  // Opening the terminal makes it the new session's controlling terminal.
                  const int tty = open(terminal, O_RDWR);
                  if (tty < 0) return;
                  in = out = err = tty;
              }
              dup2(in, 0);
              dup2(out, 1);
              dup2(err, 2);
              for (int fd = 3; fd < 256; ++fd) close(fd);
              const std::string command = "exec " + program();
              execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
          }) {}

    // The exit status, or -1 when the program has not exited by the deadline.
    int wait_for_exit() { return process_.wait(deadline); }

    void signal(int number) { process_.signal(number); }

private:
    ChildProcess process_;
};

// What arrives on `fd`, read until `text` holds `size` bytes, the stream ends or the deadline
// passes.
void read_until(int fd, std::string& text, std::size_t size) {
    const auto until = Clock::now() + deadline;
    while (text.size() < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
        char block[4096];
        const ssize_t n = read(fd, block, sizeof block);
        if (n <= 0) return;  // the end, or EIO once a terminal's last user has gone
        text.append(block, static_cast<std::size_t>(n));
    }
}

// Everything that has arrived on `fd` so far, collected in `seen`, must be `expected`.
void expect_seen(int fd, std::string& seen, const std::string& expected) {
    read_until(fd, seen, expected.size());
    EXPECT_EQ(seen, expected);
}

void send(int fd, const std::string& text) {
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// The program with a pipe on each standard stream; the test holds the writing end of its input.
class Pipe : public ::testing::Test {
protected:
    void SetUp() override {
        int in[2], out[2], err[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        child_ = std::make_unique<Child>(in[0], out[1], err[1]);
        close(in[0]);
        close(out[1]);
        close(err[1]);
        input_ = in[1];
        output_ = out[0];
        errors_ = err[0];
    }
    void TearDown() override {
        child_.reset();
        for (int fd : {input_, output_, errors_}) close(fd);
    }

    // Everything on standard output (or error) so far must be `expected`.
    void expect_output(const std::string& expected) { expect_seen(output_, out_, as_written(expected)); }
    void expect_errors(const std::string& expected) { expect_seen(errors_, err_, as_written(expected)); }

    std::unique_ptr<Child> child_;
    int input_ = -1, output_ = -1, errors_ = -1;
    std::string out_, err_;
};

TEST_F(Pipe, EachLineIsConvertedWhileTheWriterStaysOpen) {
    expect_output(image_records());
    send(input_, "1234\n");
    expect_output(image_records() + ":020000003412B8\n");
    send(input_, "!200 1\n");
    expect_errors("Warning: overwriting RS232 routine\n");
    expect_output(image_records() + ":020000003412B8\n:020400000100F9\n");
    close(input_);
    input_ = -1;
    expect_output(image_records() + ":020000003412B8\n:020400000100F9\n:00000001FF\n");
    EXPECT_EQ(child_->wait_for_exit(), 0);
}

TEST_F(Pipe, AnErrorEndsTheRunWhileTheWriterStaysOpen) {
    send(input_, "1234\nzz\n");
    expect_errors("Invalid data: zz\n\n");
    EXPECT_EQ(child_->wait_for_exit(), 1);
    expect_output(image_records() + ":020000003412B8\n");
}

TEST_F(Pipe, ALineInPiecesIsOneLine) {
    send(input_, "12");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send(input_, "34 5");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send(input_, "6\n");
    expect_output(image_records() + ":020000003412B8\n:020002005600A6\n");
    close(input_);
    input_ = -1;
    EXPECT_EQ(child_->wait_for_exit(), 0);
    expect_errors("");
}

TEST_F(Pipe, AFullLineBufferInPiecesIsTooLongAtOnce) {
    const std::string first(1000, ' '), rest = std::string(19, ' ') + "1234";
    send(input_, first);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send(input_, rest);
    // 1023 characters without a line feed: no more input is needed to know.
    expect_errors("Line too long: " + first + rest + "\n");
    EXPECT_EQ(child_->wait_for_exit(), 1);
    expect_output(image_records() + ":020000003412B8\n");
}

// With its output on a full device, the run ends at the first failed write, not when the
// input ends: here it never does.
TEST(FullOutput, EndsTheRunWhileTheWriterStaysOpen) {
    if (windows_text()) GTEST_SKIP() << "/dev/full is a POSIX device";
    int in[2], err[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(err), 0);
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    {
        Child child(in[0], full, err[1]);
        close(err[1]);
        std::string seen;
        expect_seen(err[0], seen, "Write error: No space left on device\n");
        EXPECT_EQ(child.wait_for_exit(), 1);
    }
    for (int fd : {in[0], in[1], err[0], full}) close(fd);
}

// A socket with a receive timeout is the one input whose waiting read a stop and continue
// interrupts (EINTR, even without a handler): the read is made again, the input goes on.
TEST(SocketInput, AReadInterruptedByStopAndContinueGoesOn) {
    if (windows_text()) GTEST_SKIP() << "Unix sockets and stop signals are POSIX facilities";
    // A program that ended early must fail the test, not kill it with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int sockets[2], out[2], err[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    timeval timeout{2 * deadline.count(), 0};
    ASSERT_EQ(setsockopt(sockets[1], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    {
        Child child(sockets[1], out[1], err[1]);
        close(sockets[1]);
        close(out[1]);
        close(err[1]);
        std::string shown;
        send(sockets[0], "1\n");
        expect_seen(out[0], shown, as_written(image_records() + ":020000000100FD\n"));
        // By now it waits for the next line.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        child.signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        child.signal(SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        send(sockets[0], "2\n");
        shutdown(sockets[0], SHUT_WR);
        expect_seen(out[0], shown,
                    as_written(image_records() + ":020000000100FD\n:020002000200FA\n:00000001FF\n"));
        EXPECT_EQ(child.wait_for_exit(), 0);
        std::string errors;
        read_until(err[0], errors, 1);
        EXPECT_EQ(errors, "");
    }
    for (int fd : {sockets[0], out[0], err[0]}) close(fd);
}

// The program on a pseudo-terminal as all three standard streams, in the terminal's usual
// mode: typed lines are echoed, and every line written ends in CR LF on the terminal's side.
TEST(Terminal, EachTypedLineShowsItsRecordsAtOnce) {
    if (windows_text()) GTEST_SKIP() << "a Unix terminal is checked on the Unix builds only";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    termios mode{};
    const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    mode.c_lflag |= ICANON | ECHO;
    mode.c_oflag |= OPOST | ONLCR;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    // Held open meanwhile: a terminal with no one on its far side reads as hung up.

    // The whole transcript so far, which grows by each typed line's echo and answer.
    std::string shown, expected = replace_all(image_records(), "\n", "\r\n");
    const auto type = [&](const char* line, const char* answer) {
        send(master, std::string(line) + "\n");
        expected += std::string(line) + "\r\n" + answer;
        expect_seen(master, shown, expected);
    };
    {
        Child child(-1, -1, -1, terminal.c_str());
        expect_seen(master, shown, expected);
        type("E505 940E", ":0200000005E514\r\n:020002000E945A\r\n");
        type("0200", ":020004000002F8\r\n");
        type("XYZ", "Invalid data: XYZ\r\n\r\n");
        EXPECT_EQ(child.wait_for_exit(), 1);
    }
    close(slave);
    close(master);
}

}  // namespace
