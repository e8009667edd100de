#pragma once
// A long computation's look outside between its steps: whether it may go
// on. The caller (the builtin that runs it for a playbook) answers from the
// run's stop flag and deadline; an empty pace always goes on.
namespace qorv::stdlib {

struct Pace {
  bool (*keep_going)(const void* arg) = nullptr;
  const void* arg = nullptr;
  bool operator()() const { return !keep_going || keep_going(arg); }
};

}  // namespace qorv::stdlib
