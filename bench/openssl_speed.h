// What `openssl speed` reports for one EVP algorithm and block size, as the
// reference of the benchmarks that hash or encrypt.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>

namespace keldo::bench
{

// What `openssl speed -elapsed -evp <algorithm> -bytes <block> -seconds 2`
// prints, with its standard error after `redirect` ("2>&1" or "2>/dev/null").
inline std::string openssl_speed_output(const std::string& algorithm, std::size_t block, const char* redirect)
{
    const std::string command = "openssl speed -elapsed -evp " + algorithm + " -bytes " +
                                std::to_string(block) + " -seconds 2 " + redirect;
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r"))
    {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

// Bytes per second of `openssl speed -evp <algorithm> -bytes <block>` over two
// seconds; `name` is how openssl labels the line ("sha256", "AES-256-CBC").
// 0 when the figure cannot be read. Measured in elapsed time (-elapsed), as
// the benchmarks measure what they set beside it: openssl's own default
// divides by its user CPU time, which leaves out the time the process waited
// for a processor, so that on a busy machine it gave a rate that no program
// timed by the clock could reach.
inline double openssl_speed_rate(const std::string& algorithm, const std::string& name, std::size_t block)
{
    std::istringstream lines(openssl_speed_output(algorithm, block, "2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::string label;
        std::string rate;
        if (words >> label >> rate && label == name && !rate.empty() && rate.back() == 'k')
            return std::stod(rate.substr(0, rate.size() - 1)) * 1000.0;
    }
    return 0;
}

// One run of `openssl speed -elapsed -evp <algorithm> -bytes <block>` over
// two seconds: the bytes it hashed and the elapsed seconds it took for them,
// read from its "Doing ..." line; zero when that cannot be read. The caller
// measures its CPU time as that of a waited-for child.
struct Openssl_run
{
    double bytes = 0;
    double seconds = 0;
};

inline Openssl_run openssl_speed_run(const std::string& algorithm, std::size_t block)
{
    // "Doing sha256 for 2s on 1048576 size blocks: 2942 sha256's in 2.00s"
    std::istringstream lines(openssl_speed_output(algorithm, block, "2>&1"));
    for (std::string line; std::getline(lines, line);)
    {
        const auto colon = line.find(": ");
        const auto in = line.find(" in ");
        if (line.rfind("Doing ", 0) != 0 || colon == std::string::npos || in == std::string::npos)
            continue;
        Openssl_run run;
        run.bytes = std::stod(line.substr(colon + 2)) * static_cast<double>(block);
        run.seconds = std::stod(line.substr(in + 4));
        return run;
    }
    return {};
}

} // namespace keldo::bench
