// The stand-in service for the benchmarks: runs the velmor-service binary as a child on a free
// port with a temporary data folder, reads the settings it prints, and signs the demo listener
// in with plain form posts. The child is stopped by its pid when the object goes away, and
// dies with the benchmark if that crashes.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef VELMOR_SERVICE_BINARY
#error "VELMOR_SERVICE_BINARY must name the velmor-service executable"
#endif

namespace velmor::bench {

class BenchService {
  public:
    explicit BenchService(std::vector<std::string> extraArgs = {}) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmor-bench-service-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place. If it fails, m_dataDir stays empty,
        // no child is started and ready() stays false.
        if (mkdtemp(pattern.data()))
            m_dataDir = pattern;
        if (!m_dataDir.empty())
            start(extraArgs);
    }
    ~BenchService() {
        // The child has to be gone before its folder is removed, or it could still be writing
        // there.
        stop();
        std::error_code ignored;
        if (!m_dataDir.empty())
            std::filesystem::remove_all(m_dataDir, ignored);
    }
    // A copy would signal the same pid and remove the same folder a second time.
    BenchService(const BenchService &) = delete;
    BenchService &operator=(const BenchService &) = delete;

    // Set while the constructor runs and not cleared by stop(), so it says the service came up,
    // not that it is still running.
    bool ready() const { return m_ready; }
    std::string setting(const std::string &name) const {
        auto found = m_settings.find(name);
        return found == m_settings.end() ? std::string() : found->second;
    }
    // The settings a client needs, as NAME=value, for a child's environment.
    std::vector<std::string> clientEnvironment() const {
        std::vector<std::string> out;
        for (const char *name :
             {"VELMOR_API_BASE", "VELMOR_OAUTH_HOST", "VELMOR_CLIENT_ID", "VELMOR_CA_FILE"})
            out.push_back(std::string(name) + "=" + setting(name));
        return out;
    }

    void stop() {
        // This makes a second stop() harmless and covers a failed fork. kill() with 0 or -1 would
        // signal a whole group of processes instead of one child.
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        // 500 polls of 10 ms give the child about five seconds to end by itself before SIGKILL.
        for (int i = 0; i < 500; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Once reaped, the pid may be given to another process, so it must not be
                // signalled again.
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    // A form post to a path of the service; the reply's body, empty on any failure.
    std::string postForm(const std::string &url, const std::string &body) const {
        return fetch(url, &body);
    }
    // What an address of the service (an audio file, say) holds; empty on any failure.
    std::string get(const std::string &url) const { return fetch(url, nullptr); }

  private:
    std::string fetch(const std::string &url, const std::string *formBody) const {
        std::string reply;
        CURL *curl = curl_easy_init();
        if (!curl)
            return reply;
        const std::string ca = setting("VELMOR_CA_FILE");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        if (formBody)
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, formBody->c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &BenchService::append);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK || status / 100 != 2)
            reply.clear();
        return reply;
    }

  public:
    // Switches a fault on through the control path (rule in the syntax of --fault).
    bool addFault(const std::string &rule) const {
        char *escaped = curl_easy_escape(nullptr, rule.c_str(), static_cast<int>(rule.size()));
        // Escaping keeps an & or = inside the rule from being read as a further form field.
        const std::string body = std::string("rule=") + (escaped ? escaped : "");
        curl_free(escaped);
        return !postForm(setting("VELMOR_API_BASE") + "/debug/faults", body).empty();
    }

    // The demo listener's access token, through the authorize pages; empty on failure.
    std::string signIn() const {
        const std::string oauth = "https://" + setting("VELMOR_OAUTH_HOST");
        const std::string login =
            postForm(oauth + "/authorize/login",
                     "response_type=token&client_id=" + setting("VELMOR_CLIENT_ID") +
                         "&login=" + escape(setting("VELMOR_DEMO_LOGIN")) +
                         "&password=" + escape(setting("VELMOR_DEMO_PASSWORD")));
        // The login page carries a ticket that the consent post has to send back. A failed login
        // leaves it empty, and the token then depends on the consent reply.
        const std::string ticket = between(login, "name=\"ticket\" value=\"", '"');
        const std::string consent =
            postForm(oauth + "/authorize/consent", "ticket=" + ticket + "&decision=allow");
        return between(consent, "access_token=", '&');
    }

  private:
    static size_t append(char *data, size_t size, size_t count, void *out) {
        // The chunk has no terminating zero, so its length is passed along. Returning any other
        // count would make libcurl abort the transfer.
        static_cast<std::string *>(out)->append(data, size * count);
        return size * count;
    }
    static std::string escape(const std::string &text) {
        char *escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
        std::string result = escaped ? escaped : "";
        curl_free(escaped);
        return result;
    }
    // Gives the text after the first marker up to the end character, or nothing if either is
    // missing: "a=1&b" with marker "a=" and end '&' gives "1".
    static std::string between(const std::string &text, const std::string &marker, char end) {
        size_t at = text.find(marker);
        if (at == std::string::npos)
            return {};
        at += marker.size();
        const size_t stop = text.find(end, at);
        return stop == std::string::npos ? std::string() : text.substr(at, stop - at);
    }

    void start(const std::vector<std::string> &extraArgs) {
        int out[2];
        if (pipe(out) != 0)
            return;
        // VELMOR_BENCH_SERVICE names another build's service: a bench built from an older tree
        // runs against the newer stand-in, which has what both builds' runs need.
        const char *binary = std::getenv("VELMOR_BENCH_SERVICE");
        std::vector<std::string> args = {binary && *binary ? binary : VELMOR_SERVICE_BINARY,
                                         "--port",
                                         "0",
                                         "--data",
                                         m_dataDir,
                                         "--quiet"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        m_pid = fork();
        if (m_pid == 0) {
            // The setting survives execv. Linux ties it to the thread that forked, so the object
            // should be made on a thread that lives as long as the service is needed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char *> argv;
            for (std::string &arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // _exit skips the exit handlers and stdio buffers copied from the parent.
            _exit(127);
        }
        // With this write end left open, fgets would never see the end of the output if the child
        // died early.
        close(out[1]);
        FILE *stream = fdopen(out[0], "r");
        if (!stream)
            return;
        char line[4096];
        while (std::fgets(line, sizeof line, stream)) {
            const std::string text(line);
            // The loop must end here, because the running service may hold its output open and
            // fgets would wait on.
            if (text.rfind("# velmor-service ready", 0) == 0) {
                m_ready = true;
                break;
            }
            // The first = splits the line, so a value may contain more of them. For "export
            // VELMOR_CLIENT_ID='abc'" equals is 23, the name is the 16 characters from 7, and the
            // value loses its quotes.
            const size_t equals = text.find('=');
            if (text.rfind("export ", 0) != 0 || equals == std::string::npos)
                continue;
            std::string value = text.substr(equals + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
                value = value.substr(1, value.size() - 2);
            m_settings[text.substr(7, equals - 7)] = value;
        }
        std::fclose(stream);
        // The output ended without the ready line, so the child is stopped and reaped now.
        if (!m_ready)
            stop();
    }

    std::string m_dataDir;
    pid_t m_pid = -1;
    bool m_ready = false;
    std::map<std::string, std::string> m_settings;
};

} // namespace velmor::bench
