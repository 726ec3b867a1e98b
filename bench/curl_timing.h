#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

// Runs the `curl` program with `arguments` (the program's name first; they must include
// `-w %{time_total}`) and answers the transfer time curl prints, from before it resolves the
// name to the last byte, so that starting and ending a process does not count against it;
// nullopt when it cannot run or fails. With `bytes`, the format must go on with
// ` %{size_download}` (or size_upload): the count curl moved is stored there.
inline std::optional<double> curlTransferSeconds(std::vector<std::string> arguments, std::int64_t* bytes = nullptr)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string printed;
    char buffer[256];
    ssize_t count;
    while (spawned == 0 && (count = ::read(out[0], buffer, sizeof buffer)) > 0)
        printed.append(buffer, static_cast<std::size_t>(count));
    ::close(out[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    char* end = nullptr;
    double seconds = std::strtod(printed.c_str(), &end);
    if (end == printed.c_str() || seconds <= 0)
        return std::nullopt;
    if (bytes)
        *bytes = std::strtoll(end, nullptr, 10);
    return seconds;
}

// Times curl moving a file through the fake server with the session the engine under test
// used: a download of `remotePath` into `outFile`, or (upload) `localFile` streamed to
// `remotePath` (-T streams from the file; --data-binary would read it all into memory first).
inline std::optional<double> curlFakeServerSeconds(const std::string& baseUrl, const std::string& session, bool upload,
    const std::string& localFile, const std::string& remotePath, const std::string& outFile)
{
    std::vector<std::string> arguments { "curl", "-s", "-f", "-w", "%{time_total}", "-o", outFile, "-H",
        "Cookie: X-TOLVAR-SESS-ID=" + session + ";" };
    if (upload) {
        arguments.insert(arguments.end(), { "-H", "Content-Type: application/octet-stream", "-X", "POST", "-T", localFile,
            baseUrl + "/v2/files/nimbrel" + remotePath + "?path_type=self&S=x" });
    } else {
        arguments.push_back(baseUrl + "/v2/dl_router/nimbrel" + remotePath + "?path_type=self&S=x");
    }
    return curlTransferSeconds(std::move(arguments));
}

// Runs `curl -K config` (one process for a whole configuration of requests, over one
// connection) and answers its wall time from spawn to exit; nullopt when it cannot run or fails.
// Over thousands of requests its start-up, a few milliseconds, counts for nothing.
inline std::optional<double> curlConfigSeconds(std::string config)
{
    char* argv[] = { const_cast<char*>("curl"), const_cast<char*>("-K"), config.data(), nullptr };
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid
        || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
