// The end of a program that ran Qt.
#pragma once

namespace qiv {

// Declared before the application object, so that it goes after it: waits
// for the threads that the application ended as it went (its thread pool's,
// which painting uses, and those of its display connection) to leave the
// process. Qt's wait for such a thread returns once its work is done, and
// the thread then frees Qt's data of its own on its way out: a program that
// ended in between would lose that data, and under LeakSanitizer it would
// be reported and the program would fail, its output unwritten.
class TWaitForQtThreads {
public:
  TWaitForQtThreads() = default;
  ~TWaitForQtThreads();
  TWaitForQtThreads(const TWaitForQtThreads &) = delete;
  TWaitForQtThreads &operator=(const TWaitForQtThreads &) = delete;
};

}  // namespace qiv
