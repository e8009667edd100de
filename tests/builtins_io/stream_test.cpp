// Stream builtins: routing of writes and the lines the others print.
#include <gtest/gtest.h>

#include "io_call.h"

namespace qorv::vm::stdlib::io_testing {
namespace {

// Streams are plain text values, and a buffered one is a prefix plus its argument, with a missing
// argument read as empty. The last check shows that creating them prints nothing.
TEST(StreamBuiltins, NamesOfTheStandardStreams) {
  Call call;
  EXPECT_EQ(call("stdin"), Value("stdin"));
  EXPECT_EQ(call("stdout"), Value("stdout"));
  EXPECT_EQ(call("stderr"), Value("stderr"));
  EXPECT_EQ(call("stream_pipe"), texts({"pipe:r", "pipe:w"}));
  EXPECT_EQ(call("buf_reader", {Value("data")}), Value("bufin:data"));
  EXPECT_EQ(call("buf_writer"), Value("bufout:"));
  EXPECT_TRUE(call.lines.empty());
}

// The target is matched by its exact text: "stdout" prints the bare message and "stderr" writes to
// the process's error stream. Other targets, even "STDOUT" or "stdin", yield a tagged line. A
// message that is not text is written as empty.
TEST(StreamBuiltins, WriteRoutesByExactTarget) {
  Call call;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("stream_write", {call("stdout"), Value("hi")}), Value(true));
  EXPECT_EQ(call("stream_write_all", {call("stderr"), Value("oops")}), Value(true));
  EXPECT_EQ(call("stream_write", {Value("log.txt"), Value("hi")}), Value(true));
  EXPECT_EQ(call("stream_write", {Value("STDOUT"), Value("x")}), Value(true));
  EXPECT_EQ(call("stream_write", {Value("stdin"), Value(1.0)}), Value(true));
  // Ends the capture begun before the first write. "oops" shows up here and is absent from the
  // collected lines, which proves that it bypassed the context's output.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "oops\n");
  EXPECT_EQ(call.lines,
            (std::vector<std::string>{"hi", "[write log.txt] hi", "[write STDOUT] x", "[write stdin] "}));
}

// One Call collects the lines, so the expected list follows call order. Counts become unsigned
// whole numbers: 2.7 is cut to 2, 1e30 is held at 18446744073709551615 and a seek to -3 becomes 0,
// while the text "10" is read as a number.
TEST(StreamBuiltins, OtherOperationsOnlyPrint) {
  Call call;
  EXPECT_EQ(call("stream_read", {call("stdin")}), Value(""));
  EXPECT_EQ(call("stream_read_all", {Value("s")}), Value(""));
  EXPECT_EQ(call("stream_read_exact", {Value("s"), Value(2.7)}), Value(""));
  EXPECT_EQ(call("stream_read_exact", {Value("s"), Value(1e30)}), Value(""));
  EXPECT_EQ(call("stream_read_line", {Value("s")}), Value(""));
  EXPECT_EQ(call("stream_flush", {Value("s")}), Value(true));
  EXPECT_EQ(call("stream_seek", {Value("f"), Value("10")}), Value(false));
  EXPECT_EQ(call("stream_seek", {Value("f"), Value(-3.0)}), Value(false));
  EXPECT_EQ(call("stream_tell", {Value("s")}), Value(0.0));
  EXPECT_EQ(call("stream_copy", {Value("a"), Value("b")}), Value(0.0));
  EXPECT_EQ(call.lines, (std::vector<std::string>{
                            "[read] stdin", "[read_all] s", "[read_exact] s 2",
                            "[read_exact] s 18446744073709551615", "[read_line] s", "[flush] s",
                            "[seek] f -> 10", "[seek] f -> 0", "[tell] s", "[copy] a -> b"}));
}

}  // namespace
}  // namespace qorv::vm::stdlib::io_testing
