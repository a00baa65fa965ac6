// Lean stand-ins for the error paths of the C++ runtime. The library's own versions build
// std::logic_error and friends, which drag in a second std::string implementation, the random
// device and the demangler: most of a stub's size, for faults a correct loader never meets.
#include <cstdlib>
#include <exception>
#include <new>

namespace {

// Carries the runtime's fixed description, so that the loader's one handler still shows a box.
class RuntimeFault : public std::exception {
 public:
  explicit RuntimeFault(const char* text) noexcept : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

}  // namespace

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_length_error(const char* text) { throw RuntimeFault(text); }
void __throw_logic_error(const char* text) { throw RuntimeFault(text); }
// The format's arguments are dropped: the fixed part says enough for a fault that cannot happen.
void __throw_out_of_range_fmt(const char* format, ...) { throw RuntimeFault(format); }
}  // namespace std

// The library's handler prints the exception's demangled type; the stub has nowhere to print it.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
