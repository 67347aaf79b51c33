// The cost oracle of the SOAP readers: once its bounds hold, one message
// costs gSOAP a few milliseconds of CPU at most; an input that keeps the
// reading thread busy beyond the budget aborts. Without a bound a message
// of 64 KB (one datagram, or a request cut at the size bound) costs a fifth
// of a second and more, which libFuzzer's time-out alone would not see.
#pragma once

#include <cstdlib>
#include <ctime>

namespace keldo::fuzz
{

class Cpu_budget
{
  public:
    explicit Cpu_budget(double seconds = 0.1) : budget_(seconds), start_(now()) {}
    // Aborts when the thread has spent more than the budget since it was made.
    void check() const
    {
        if (now() - start_ > budget_)
            std::abort();
    }

  private:
    static double now()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }

    double budget_;
    double start_;
};

} // namespace keldo::fuzz
