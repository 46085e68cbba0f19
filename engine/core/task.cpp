#include "engine/core/task.h"

#include <exception>

#include "engine/core/log.h"

namespace eng {

void Task::promise_type::unhandled_exception() {
    // Failures never cross a module: the task ends with a log line.
    try {
        throw;
    } catch (const std::exception& e) {
        Log::error(std::string("Task: stopped by an exception: ") + e.what());
    } catch (...) {
        Log::error("Task: stopped by an unknown exception");
    }
}

}  // namespace eng
