// The long-text bench's cases of long IDs: a worker's ID or a run's ID of
// 1, 8 or 60 MiB with the dashboard resting on that worker's detail or that
// run's logs, a walk through every screen of a worker whose ID is 60 MiB,
// the key onto a worker whose name is 60 MiB on a quiet and on a busy
// machine, seven workers whose long IDs are alike at both ends beside the
// same differing at their head, a walk onto and off a worker whose ID is of
// U+0001, escaped in JSON, 600 workers whose IDs of 100 KiB share the
// library's string hash beside 600 whose IDs are alike at both ends, and a
// worker whose sync task's schedule is an object of 30,000 keys sharing that
// hash beside one of random keys. Each prints its figures beside their
// targets.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace lmr::bench {

struct IdCaseOptions {
    // How long the dashboard rests on the detail or the logs.
    std::chrono::seconds rest{120};
    // Whether the worker-ID cases first press Down 12 times across the list.
    bool sweep = true;
    // The processes that spin while the name key is timed on a busy machine.
    int busy = 25;
};

void run_worker_id_case(const std::string& lmr, const char* name, std::size_t mib, const IdCaseOptions& options);
void run_run_id_case(const std::string& lmr, const char* name, std::size_t mib, const IdCaseOptions& options);
void run_long_id_walk(const std::string& lmr, const char* name, std::size_t mib);
void run_name_key_case(const std::string& lmr, const char* name, std::size_t mib, int busy);
void run_alike_ids_case(const std::string& lmr, const char* name, std::size_t mib);
void run_control_id_walk(const std::string& lmr, const char* name, std::size_t mib);
void run_colliding_ids_case(const std::string& lmr, const char* name);
void run_colliding_schedule_case(const std::string& lmr, const char* name);

}  // namespace lmr::bench
