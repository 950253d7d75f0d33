#pragma once

#include <memory>

namespace iplug {

// Lets code that hands control away and goes on afterwards learn whether an object outlived the wait. A modal
// message box runs a loop in which the host's timers and messages keep running, so the host may close the
// editor, or remove the plug-in, before the box returns. The object holds a Lifetime; the code takes a Watch
// before and asks it after, and touches nothing of the object once it says the object is gone. Main thread.
class Lifetime {
  public:
    class Watch {
      public:
        bool Alive() const { return !mFlag.expired(); }

      private:
        friend class Lifetime;
        explicit Watch(const std::shared_ptr<const char>& flag) : mFlag(flag) {}
        std::weak_ptr<const char> mFlag;
    };

    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    Watch GetWatch() const { return Watch(mFlag); }

  private:
    std::shared_ptr<const char> mFlag = std::make_shared<const char>('\0');
};

}  // namespace iplug
