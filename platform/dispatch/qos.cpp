#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dispatch/dispatch.hpp"

namespace {

// Well below the range audio servers use for their own threads, above every ordinary thread.
constexpr int kRealtimePriority = 10;
constexpr int kInteractiveNice = -10;
constexpr int kInitiatedNice = -5;

}  // namespace

int pthread_set_qos_class_self_np(qos_class_t qosClass, int relativePriority) {
    const bool user = qosClass == QOS_CLASS_USER_INTERACTIVE || qosClass == QOS_CLASS_USER_INITIATED;
    if (user) {
        const int top = sched_get_priority_max(SCHED_RR);
        const int bottom = sched_get_priority_min(SCHED_RR);
        sched_param param{};
        param.sched_priority =
            std::clamp(kRealtimePriority + (qosClass == QOS_CLASS_USER_INTERACTIVE ? 1 : 0) +
                           std::clamp(relativePriority, -8, 0),
                       bottom, top);
        if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0) return 0;
        const int nice = qosClass == QOS_CLASS_USER_INTERACTIVE ? kInteractiveNice : kInitiatedNice;
        // Linux keeps a nice value per thread; refusal (no privilege) leaves the thread as it was.
        (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), nice);
    }
    return 0;
}
