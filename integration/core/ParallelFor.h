#pragma once

#include <exception>

namespace open3d {
namespace integration {

/// Runs body(i) for every i in [0, count) on the OpenMP threads, handing
/// out indices dynamically, and returns when all have run. An exception
/// must not leave a parallel region: the first one a body throws is
/// rethrown here once the loop is over (bodies already started finish,
/// the others still run). The bodies must be safe to run at the same time.
template <typename Body>
void ParallelFor(int count, Body &&body) {
    std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic)
    for (int i = 0; i < count; ++i) {
        try {
            body(i);
        } catch (...) {
#pragma omp critical(integration_parallel_for_failure)
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace integration
}  // namespace open3d
