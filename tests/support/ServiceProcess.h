// The stand-in service as a child process, for the tests and the benchmarks alike: runs the
// velmor-service binary on a free port with a temporary data folder, reads the settings it
// prints, and talks to it over TLS with libcurl, trusting the CA the service made. The child is
// stopped by its pid when the object goes away, and dies with its parent if that crashes.
//
// No test framework here, so that benchmarks can use it: a service that does not start says why
// on the error output, and running() is false.
#pragma once

#include <cjson/cJSON.h>
#include <curl/curl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmor::test {

// Where the stand-in's executable is: VELMOR_SERVICE_BINARY in the environment (so a benchmark
// of an older tree runs against a newer stand-in), else the one the build names with the
// definition VELMOR_SERVICE_BINARY, else the build tree's service folder seen from the running
// program (<build>/<folder>/<layer>/<program> beside <build>/service/velmor-service).
inline std::string serviceBinaryPath() {
    if (const char *given = std::getenv("VELMOR_SERVICE_BINARY"); given && *given)
        return given;
#ifdef VELMOR_SERVICE_BINARY
    return VELMOR_SERVICE_BINARY;
#else
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path().parent_path() / "service" / "velmor-service").string();
#endif
}

struct HttpReply {
    CURLcode curlCode = CURLE_OK;
    long status = 0;
    std::string body;
    std::string contentType;
    std::string error; // curl's text when curlCode is not CURLE_OK

    bool ok() const { return curlCode == CURLE_OK && status / 100 == 2; }
};

struct JsonDeleter {
    void operator()(cJSON *json) const { cJSON_Delete(json); }
};
using JsonDoc = std::unique_ptr<cJSON, JsonDeleter>;

inline JsonDoc parseJson(const std::string &text) {
    return JsonDoc(cJSON_ParseWithLength(text.data(), text.size()));
}

// Follows a path of member names and array indices ("result.days.0.tracksToPlay").
inline const cJSON *at(const cJSON *json, const std::string &path) {
    size_t start = 0;
    while (json && start <= path.size()) {
        size_t end = path.find('.', start);
        std::string piece =
            path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty() && piece.find_first_not_of("0123456789") == std::string::npos &&
            cJSON_IsArray(json))
            json = cJSON_GetArrayItem(json, std::stoi(piece));
        else
            json = cJSON_GetObjectItemCaseSensitive(json, piece.c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return json;
}

inline std::string textAt(const cJSON *json, const std::string &path) {
    const cJSON *item = at(json, path);
    return cJSON_IsString(item) ? item->valuestring : std::string();
}

inline double numberAt(const cJSON *json, const std::string &path) {
    const cJSON *item = at(json, path);
    return cJSON_IsNumber(item) ? item->valuedouble : -1.0;
}

inline size_t writeToString(char *data, size_t size, size_t count, void *out) {
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

inline std::string escapeForm(const std::string &text) {
    char *escaped = curl_easy_escape(nullptr, text.c_str(), static_cast<int>(text.size()));
    std::string result = escaped ? escaped : "";
    curl_free(escaped);
    return result;
}

// The text between marker and the next end character, or empty.
inline std::string between(const std::string &text, const std::string &marker, char end) {
    size_t at = text.find(marker);
    if (at == std::string::npos)
        return {};
    at += marker.size();
    size_t stop = text.find(end, at);
    return stop == std::string::npos ? std::string() : text.substr(at, stop - at);
}

class Service {
  public:
    // extraArgs go after --port 0 --data DIR; dataDir empty makes a fresh temporary folder
    // (removed with the object).
    explicit Service(std::vector<std::string> extraArgs = {}, std::string dataDir = {}) {
        if (dataDir.empty()) {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "velmor-service-XXXXXX").string();
            if (mkdtemp(pattern.data())) {
                m_dataDir = pattern;
                m_ownsDataDir = true;
            }
        } else {
            m_dataDir = dataDir;
        }
        start(extraArgs);
    }

    ~Service() {
        stop();
        if (m_ownsDataDir) {
            std::error_code ignored;
            std::filesystem::remove_all(m_dataDir, ignored);
        }
    }

    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;

    // Stops the child (SIGTERM, then SIGKILL after five seconds) and keeps the data folder.
    void stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exitStatus = status;
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_exitStatus = status;
        m_pid = -1;
    }

    // Hands the data folder to the caller, who removes it; the object no longer does.
    std::string releaseDataDir() {
        m_ownsDataDir = false;
        return m_dataDir;
    }

    bool running() const { return m_pid > 0; }
    int exitStatus() const { return m_exitStatus; }
    const std::string &dataDir() const { return m_dataDir; }
    std::string setting(const std::string &name) const {
        auto found = m_settings.find(name);
        return found == m_settings.end() ? std::string() : found->second;
    }
    const std::map<std::string, std::string> &settings() const { return m_settings; }
    std::string base() const { return setting("VELMOR_API_BASE"); }
    int uid() const { return std::atoi(setting("VELMOR_DEMO_UID").c_str()); }
    // The settings a client needs, as NAME=value, for a child's environment.
    std::vector<std::string> clientEnvironment() const {
        std::vector<std::string> out;
        for (const char *name :
             {"VELMOR_API_BASE", "VELMOR_OAUTH_HOST", "VELMOR_CLIENT_ID", "VELMOR_CA_FILE"})
            out.push_back(std::string(name) + "=" + setting(name));
        return out;
    }

    struct Request {
        std::string method = "GET";
        std::string url;
        std::string body;
        bool hasBody = false;
        std::vector<std::string> headers;
        long timeoutSeconds = 20;
        std::string caFile; // empty: the service's CA
    };

    HttpReply send(const Request &request) const {
        HttpReply reply;
        CURL *curl = curl_easy_init();
        if (!curl) {
            reply.curlCode = CURLE_FAILED_INIT;
            return reply;
        }
        curl_slist *headers = nullptr;
        for (const std::string &header : request.headers)
            headers = curl_slist_append(headers, header.c_str());
        const std::string ca = request.caFile.empty() ? setting("VELMOR_CA_FILE") : request.caFile;
        curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToString);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, request.timeoutSeconds);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        if (request.hasBody) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
        }
        reply.curlCode = curl_easy_perform(curl);
        if (reply.curlCode != CURLE_OK)
            reply.error = curl_easy_strerror(reply.curlCode);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        char *type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        reply.contentType = type ? type : "";
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        return reply;
    }

    // A request as the client library makes it: the API base, a path, the token header.
    HttpReply api(const std::string &method, const std::string &path, const std::string &token,
                  const std::string *body = nullptr) const {
        Request request;
        request.method = method;
        request.url = base() + "/" + path;
        request.headers = {"Connection: close", "Content-Type: application/x-www-form-urlencoded",
                           "Accept: application/json", "Authorization: OAuth " + token};
        if (body) {
            request.body = *body;
            request.hasBody = true;
        }
        return send(request);
    }

    HttpReply get(const std::string &url) const {
        Request request;
        request.url = url;
        return send(request);
    }

    HttpReply postForm(const std::string &url, const std::string &body) const {
        Request request;
        request.method = "POST";
        request.url = url;
        request.body = body;
        request.hasBody = true;
        request.headers = {"Content-Type: application/x-www-form-urlencoded"};
        return send(request);
    }

    // Switches a fault on through the control path (a rule in the syntax of --fault), or all
    // of them off; false when the service refused.
    bool addFault(const std::string &rule) const {
        return postForm(base() + "/debug/faults", "rule=" + escapeForm(rule)).ok();
    }
    bool clearFaults() const { return postForm(base() + "/debug/faults/clear", "").ok(); }

    std::string oauthBase() const { return "https://" + setting("VELMOR_OAUTH_HOST"); }

    // Signs the demo listener in through the authorize pages with plain form posts and returns
    // the access token the final page shows; empty when that fails.
    std::string signIn() const {
        HttpReply login = postForm(oauthBase() + "/authorize/login",
                                   "response_type=token&client_id=" + setting("VELMOR_CLIENT_ID") +
                                       "&login=" + escapeForm(setting("VELMOR_DEMO_LOGIN")) +
                                       "&password=" + escapeForm(setting("VELMOR_DEMO_PASSWORD")));
        std::string ticket = between(login.body, "name=\"ticket\" value=\"", '"');
        HttpReply consent =
            postForm(oauthBase() + "/authorize/consent", "ticket=" + ticket + "&decision=allow");
        return between(consent.body, "access_token=", '&');
    }

  private:
    void start(const std::vector<std::string> &extraArgs) {
        if (m_dataDir.empty())
            return refuse("no temporary data folder");
        int out[2];
        if (pipe(out) != 0)
            return refuse("no pipe for its output");
        std::vector<std::string> args = {serviceBinaryPath(), "--port", "0", "--data",
                                         m_dataDir,           "--quiet"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        m_pid = fork();
        if (m_pid < 0)
            return refuse("fork failed");
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char *> argv;
            for (std::string &arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        FILE *stream = fdopen(out[0], "r");
        if (!stream) {
            stop();
            return refuse("its output cannot be read");
        }
        char line[4096];
        bool ready = false;
        // The settings come before the ready line; an early end of output means the service
        // refused to start.
        while (std::fgets(line, sizeof line, stream)) {
            std::string text(line);
            if (text.rfind("# velmor-service ready", 0) == 0) {
                ready = true;
                break;
            }
            const std::string prefix = "export ";
            size_t equals = text.find('=');
            if (text.rfind(prefix, 0) != 0 || equals == std::string::npos)
                continue;
            std::string value = text.substr(equals + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
                value = value.substr(1, value.size() - 2);
            m_settings[text.substr(prefix.size(), equals - prefix.size())] = value;
        }
        // The child writes nothing more; closing our end is harmless to it (SIGPIPE is ignored
        // there).
        std::fclose(stream);
        if (!ready) {
            stop();
            refuse("it did not become ready (" + args.front() + ")");
        }
    }

    void refuse(const std::string &why) const {
        std::fprintf(stderr, "velmor-service did not start: %s\n", why.c_str());
    }

    std::string m_dataDir;
    bool m_ownsDataDir = false;
    pid_t m_pid = -1;
    int m_exitStatus = 0;
    std::map<std::string, std::string> m_settings;
};

} // namespace velmor::test
