// The independent database clients of the database tests: the sqlite3
// program on a database file, and a PostgreSQL 15 server of the test's own
// with psql. The server is a cluster that initdb makes in a temporary folder
// (as the user "postgres" when the test runs as root, since PostgreSQL
// refuses root), run by pg_ctl on a free loopback port with its socket in
// that folder, and stopped with the object. A test may stall it (its
// processes stopped) as a server that no longer answers.
#pragma once

#include "support/command_output.h"
#include "support/peers/free_port.h"
#include "support/temporary_folder.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace keldo::test
{

// One word for the shell.
inline std::string shell_quoted(const std::string& text)
{
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The lines that sqlite3 prints for the SQL (given on its standard input,
// one value per column separated by "|").
inline std::vector<std::string> sqlite_lines(const std::filesystem::path& database, const std::string& sql)
{
    const Temporary_folder folder;
    const auto script = folder.path() / "script.sql";
    std::ofstream(script) << sql << "\n";
    return command_output_lines("sqlite3 -batch -noheader " + shell_quoted(database.string()) + " < " +
                                shell_quoted(script.string()) + " 2>&1");
}

// The one value that sqlite3 prints for the query, or "(none)".
inline std::string sqlite_value(const std::filesystem::path& database, const std::string& sql)
{
    const auto lines = sqlite_lines(database, sql);
    return lines.empty() ? "(none)" : lines.front();
}

class Postgres_server
{
  public:
    // The superuser "postgres" logs in over TCP with the password; over the
    // private socket (psql below) it needs none.
    explicit Postgres_server(const std::string& password) : password_(password)
    {
        const std::string bin = postgres_bindir();
        const bool root = ::geteuid() == 0;
        root_ = folder_.path() / "pg";
        std::filesystem::create_directory(root_);
        const auto password_file = root_ / "password";
        std::ofstream(password_file) << password << "\n";
        if (root)
            run("chown -R postgres:postgres " + shell_quoted(root_.string()));
        const std::string as_user = root ? "runuser -u postgres -- " : "";
        port_ = free_loopback_port();
        const std::string data = (root_ / "data").string();
        start_command_ = as_user + bin + "/pg_ctl -D " + shell_quoted(data) + " -l " +
                         shell_quoted((root_ / "log").string()) + " -w -t 60 -o " +
                         shell_quoted("-p " + std::to_string(port_) + " -k " + root_.string() +
                                      " -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off") +
                         " start >/dev/null 2>&1";
        started_ =
            run(as_user + bin + "/initdb -D " + shell_quoted(data) +
                " -U postgres --pwfile=" + shell_quoted(password_file.string()) +
                " --auth-local=trust --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null 2>&1") &&
            run(start_command_);
        stop_command_ =
            as_user + bin + "/pg_ctl -D " + shell_quoted(data) + " -m fast -w stop >/dev/null 2>&1";
    }
    ~Postgres_server()
    {
        if (stalled_)
            go_on();
        if (started_)
            run(stop_command_);
    }
    Postgres_server(const Postgres_server&) = delete;
    Postgres_server& operator=(const Postgres_server&) = delete;

    bool running() const { return started_; }
    // Stops the server (its clients' connections end) and starts it again
    // on the same port; true when it runs again.
    bool restart()
    {
        started_ = run(stop_command_) && run(start_command_);
        return started_;
    }
    int port() const { return port_; }
    const std::string& password() const { return password_; }

    // Stops every process of the server (SIGSTOP), the postmaster first so
    // that it starts no other: connections stay open and nothing answers.
    // True once each has stopped. go_on() lets them run again; the server
    // goes on before it is stopped at the end.
    bool stall()
    {
        const pid_t postmaster = postmaster_pid();
        if (postmaster <= 0 || ::kill(postmaster, SIGSTOP) != 0)
            return false;
        stalled_ = true;
        bool stopped = wait_stopped(postmaster);
        for (const pid_t child : children_of(postmaster))
        {
            // One that ended meanwhile counts as stopped.
            ::kill(child, SIGSTOP);
            stopped = wait_stopped(child) && stopped;
        }
        return stopped;
    }
    bool go_on()
    {
        const pid_t postmaster = postmaster_pid();
        if (postmaster <= 0)
            return false;
        for (const pid_t child : children_of(postmaster))
            ::kill(child, SIGCONT);
        stalled_ = ::kill(postmaster, SIGCONT) != 0;
        return !stalled_;
    }

    // A libpq connection string to the database as the superuser, over TCP
    // (the password quoted; it must hold no quote or backslash).
    std::string connection(const std::string& database = "postgres") const
    {
        return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + database +
               " user=postgres password='" + password_ + "'";
    }

    // What psql prints for the SQL ("-At": unaligned, values only), run over
    // the private socket; errors come back as lines too.
    std::vector<std::string> psql(const std::string& sql, const std::string& database = "postgres") const
    {
        const Temporary_folder folder;
        const auto script = folder.path() / "script.sql";
        std::ofstream(script) << sql << "\n";
        return command_output_lines("psql -X -At -q -v ON_ERROR_STOP=1 -h " + shell_quoted(root_.string()) +
                                    " -p " + std::to_string(port_) + " -U postgres -d " +
                                    shell_quoted(database) + " -f " + shell_quoted(script.string()) +
                                    " 2>&1");
    }
    std::string psql_value(const std::string& sql, const std::string& database = "postgres") const
    {
        const auto lines = psql(sql, database);
        return lines.empty() ? "(none)" : lines.front();
    }

  private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

    // The first line of the cluster's postmaster.pid; 0 when it runs not.
    pid_t postmaster_pid() const
    {
        std::ifstream file(root_ / "data" / "postmaster.pid");
        long pid = 0;
        return file >> pid ? static_cast<pid_t>(pid) : 0;
    }

    // The state letter and parent of a process from /proc/<pid>/stat (after
    // the name in parentheses, which may hold anything); '?' when it is gone.
    static std::pair<char, pid_t> state_of(pid_t pid)
    {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto name_end = text.rfind(')');
        if (name_end == std::string::npos)
            return {'?', 0};
        std::istringstream rest(text.substr(name_end + 1));
        char state = '?';
        long parent = 0;
        rest >> state >> parent;
        return {state, static_cast<pid_t>(parent)};
    }

    static std::vector<pid_t> children_of(pid_t parent)
    {
        std::vector<pid_t> children;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored))
        {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const auto pid = static_cast<pid_t>(std::stol(name));
            if (state_of(pid).second == parent)
                children.push_back(pid);
        }
        return children;
    }

    // Until the process shows as stopped ("T"), or has ended (one that ended
    // as it was stopped waits for its stopped parent as a zombie), for 10 s
    // at most.
    static bool wait_stopped(pid_t pid)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (char state = state_of(pid).first; state != 'T' && state != 'Z' && state != '?';
             state = state_of(pid).first)
        {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The newest installed server's programs.
    static std::string postgres_bindir()
    {
        std::string found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored))
            if (std::filesystem::exists(entry.path() / "bin" / "initdb") && entry.path().string() > found)
                found = entry.path().string();
        return found + "/bin";
    }

    Temporary_folder folder_;
    std::filesystem::path root_;
    std::string password_;
    int port_ = 0;
    bool started_ = false;
    bool stalled_ = false;
    std::string start_command_;
    std::string stop_command_;
};

} // namespace keldo::test
