#pragma once
// The parts of the platform that the program reaches through one place
// (the file service, the console device, the screen a stop restores),
// so that a test can put a twin in the place of the real one. Installing
// is scoped: an Installed<Part> puts its part in force for as long as it
// lives and restores the previous one when it is destroyed, on every way
// out. Installations nest, and the innermost one is in force; they are not
// thread-safe.

namespace host::runtime {

template <typename Part>
class Installed {
 public:
  explicit Installed(Part& part) noexcept : previous_(inForce) { inForce = &part; }
  ~Installed() { inForce = previous_; }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

  // The part of the innermost living installation; null when there is none.
  static Part* Current() noexcept { return inForce; }

 private:
  static inline Part* inForce = nullptr;
  Part* previous_;
};

}  // namespace host::runtime
