// Process-stopping reports for programming errors.
//
// These are for states that only a bug can reach (an abstract operation called,
// a collection index out of range). Anything that data from a file, a user or
// the system can cause is reported as a status instead.
#pragma once

namespace qiv {

// Run-time error codes of the runtime library.
constexpr int reAbstractCall = 211;
constexpr int reRangeError = 213;
constexpr int reCollectionOverflow = 214;

// Prints "Runtime error <code>" and stops the process.
[[noreturn]] void RunError(int code);

// Stops the process with a message naming the source file and line when cond is false.
void Assert(bool cond, const char *file, int line);

}  // namespace qiv
