// The client's entry point. It starts the application on kit with a home folder and a server
// address, runs the start-up, and then its main job: sign in, list a space, upload a file and
// download one through the transfer engine, printing each screen the client shows as text.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/hv_net_work.h"
#include "api/records/server_records.h"
#include "app/handlers/hv_ui_application_engine.h"
#include "app/life/app_delegate.h"
#include "core/models/hv_ui_application.h"
#include "core/record/hv_file_list_model.h"
#include "engine/hv_transfer_manager.h"
#include "kit/foundation/app_home.h"
#include "kit/foundation/bundle.h"
#include "kit/foundation/file_system.h"
#include "kit/foundation/run_loop.h"
#include "kit/foundation/text_values.h"
#include "kit/foundation/user_defaults.h"
#include "kit/ui/application.h"
#include "kit/ui/gesture_recognizer.h"
#include "kit/ui/text_field.h"
#include "kit/ui/view.h"
#include "kit/ui/view_dump.h"
#include "kit/ui/window.h"
#include "program/program_layers.h"
#include "store/hv_task_info.h"

namespace {

// These are the waits handed to the run loop. Sign-in, the server parameters, the listing and the
// list on screen each use kSignInLimit, and each transfer gets kTransferLimit on its own.
constexpr double kSignInLimit = 60;
constexpr double kTransferLimit = 300;

// Defaults are overridden first by the TOLVAR_ variables and then by the arguments. error holds
// the first problem found, and main treats any non-empty error as a usage failure with status 2.
struct Options {
    std::string server { "http://127.0.0.1:8080" };
    std::string user { "demo" };
    std::string password { "demo123" };
    std::string space { "self" };
    std::string uploadFile; // made in the home's tmp/ when empty
    std::string uploadTo { "/Documents" };
    std::string download { "/Photos/beach.jpg" };
    bool help { false };
    std::string error;
};

void printUsage()
{
    // The server default in the text is read from a fresh Options, so it always matches the member
    // initializer.
    std::printf(
        "usage: tolvar [--home DIR] [--server URL] [--user NAME] [--password PASSWORD]\n"
        "              [--space ent|self] [--upload FILE] [--upload-to FOLDER] [--download PATH]\n"
        "\n"
        "Starts the client with its home folder in DIR and the company server at URL, signs in,\n"
        "lists the top of a space, uploads FILE (a generated file by default) into FOLDER and\n"
        "downloads PATH through the transfer engine, printing each screen as text.\n"
        "\n"
        "  --home DIR        the application's home folder (else $TOLVAR_HOME, else\n"
        "                    $XDG_DATA_HOME/tolvar, else ~/.local/share/tolvar)\n"
        "  --server URL      the server address (else $TOLVAR_SERVER, else %s)\n"
        "  --user NAME       the account (else $TOLVAR_USER, else demo)\n"
        "  --password PW     its password (else $TOLVAR_PASSWORD; prefer the variable: arguments\n"
        "                    are visible to other users of the machine)\n"
        "  --space SPACE     the space to list and transfer in: self (default) or ent\n"
        "  --help            this text\n",
        Options().server.c_str());
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    // An unset or empty variable leaves the default as it is, so an empty TOLVAR_USER still signs
    // in as demo.
    auto fromEnvironment = [](const char* name, std::string& into) {
        if (const char* value = std::getenv(name); value && *value)
            into = value;
    };
    fromEnvironment("TOLVAR_SERVER", options.server);
    fromEnvironment("TOLVAR_USER", options.user);
    fromEnvironment("TOLVAR_PASSWORD", options.password);
    // Every option but --help takes the next argument as its value, whatever it looks like:
    // "--user --help" sets the user to "--help" rather than asking for help.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        std::string* into = nullptr;
        if (arg == "--server")
            into = &options.server;
        else if (arg == "--user")
            into = &options.user;
        else if (arg == "--password")
            into = &options.password;
        else if (arg == "--space")
            into = &options.space;
        else if (arg == "--upload")
            into = &options.uploadFile;
        else if (arg == "--upload-to")
            into = &options.uploadTo;
        else if (arg == "--download")
            into = &options.download;
        // The first bad argument stops the parse, and the options are returned with whatever was
        // set so far. main still shows the usage first when --help came before the bad argument.
        if (!into) {
            options.error = "unknown argument " + std::string(arg);
            return options;
        }
        if (i + 1 >= argc) {
            options.error = std::string(arg) + " needs a value";
            return options;
        }
        *into = argv[++i];
    }
    // Checked once after the loop, so the last --space given counts; it is not reached when the
    // loop already returned with an error.
    if (options.space != "self" && options.space != "ent")
        options.error = "--space takes self or ent";
    return options;
}

// Prints the key window's screen when it changed since the last print.
class ScreenPrinter {
public:
    // moment labels the print in its header. A dump identical to the last one is skipped, so a
    // step that leaves the screen unchanged prints nothing. An empty dump prints "(no window)",
    // and a dump without a final newline gets one so the next header starts on its own line.
    void print(const char* moment)
    {
        std::string screen = kit::ui::dumpKeyWindow();
        if (screen == m_last)
            return;
        m_last = screen;
        std::printf("--- screen (%s) ---\n%s", moment, screen.empty() ? "(no window)\n" : screen.c_str());
        if (!screen.empty() && screen.back() != '\n')
            std::printf("\n");
    }

private:
    // The last dump printed. It starts empty, so an empty dump on the first call is skipped as
    // unchanged.
    std::string m_last;
};

// Answers the sign-in action when no sign-in screen is there to send it.
class SignInListener final : public kit::Object {
public:
    std::string className() const override { return "SignInListener"; }
    const kit::SelectorTable& selectors() const override
    {
        // Built once and chained to Object's table, so the listener still answers every selector a
        // plain Object does. "loginResponse:" keeps the reply as optional text for signIn to
        // compare with "1".
        static const kit::SelectorTable table(&Object::selectors(),
            { { "loginResponse:", [](kit::Object& self, const kit::Value& answer) {
                   static_cast<SignInListener&>(self).answer = answer.optionalText();
                   return kit::Value();
               } } });
        return table;
    }
    kit::Text answer;
};

std::string lastComponent(const std::string& path)
{
    // For example, "/Photos/beach.jpg" gives "beach.jpg"; a path without a slash comes back whole,
    // and one ending in "/" gives an empty name.
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of a few blocks to upload, with content that differs from block to block.
std::string makeUploadFile()
{
    // The file goes into the home's tmp folder under a fixed name, so each run overwrites the
    // previous one.
    std::string path = kit::AppHome::tmp() + "/demo-upload.bin";
    std::string content;
    content.reserve(3 * 1024 * 1024);
    // The seed of a 32-bit shift-and-xor sequence. Each step adds the low eight bits as the next
    // byte, giving content that does not repeat from block to block and is the same on every run;
    // a zero state would stay zero.
    std::uint32_t state = 2463534242u;
    while (content.size() < 3 * 1024 * 1024) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        content.push_back(static_cast<char>(state & 0xff));
    }
    // Returns an empty path when the write fails; runMainJob then reports that there is no file to
    // upload.
    if (!kit::FileSystem::current().writeFileAtomically(path, content))
        return {};
    return path;
}

// Runs one transfer to its end, printing a progress line as it moves.
bool runTransfer(const std::shared_ptr<HVTransferInfo>& request, const char* what)
{
    // An empty task id means the engine refused the request, and no handler is installed then.
    kit::Text taskId = HVTransferManager::addFile(request);
    if (!taskId) {
        std::printf("%s: the transfer was refused\n", what);
        return false;
    }
    // Both are captured by reference in the handler below, which is why that handler must be
    // replaced before the function returns.
    HVTaskState state = HVTaskStateWaiting;
    int lastPercent = -1;
    // Action 2701 carries the transfer reports. This handler still forwards each report to the
    // engine's own handler, then follows only the task just added and ignores reports for any
    // other transfer.
    HVUIApplication::shardStance()->setActionHandler(2701, [&](const kit::Dict& params) {
        HVUIApplicationEngine::transferChanged(params);
        auto task = params["HVTaskInfo"].objectAs<HVTaskInfo>();
        if (!task || task->taskId != taskId)
            return;
        state = task->task_state;
        // The integer percent of the bytes so far: 1,048,576 of 3,145,728 bytes gives 33, and an
        // unknown size of zero gives 0.
        int percent = task->fileSize > 0 ? int(task->total_transferred_bytes * 100 / task->fileSize) : 0;
        // A line per tenth, and the end.
        bool ended = state == HVTaskStateFinished || state == HVTaskStateFailed;
        // A line is printed when the tenth changes, or at the end when the percent is new.
        // lastPercent starts at -1 and -1/10 is 0 in C++, so nothing prints below 10% unless the
        // transfer ends there.
        if (percent / 10 != lastPercent / 10 || (ended && percent != lastPercent)) {
            lastPercent = percent;
            std::printf("%s %-24s %3d%% %10lld / %lld bytes\n", what, lastComponent(request->path.value_or("")).c_str(), percent,
                static_cast<long long>(task->total_transferred_bytes), static_cast<long long>(task->fileSize));
            std::fflush(stdout);
        }
    });
    // ended is false when the limit passed first; the state is then neither finished nor failed.
    bool ended = kit::RunLoop::main().runUntil(
        [&] { return state == HVTaskStateFinished || state == HVTaskStateFailed; }, kTransferLimit);
    // Restores the handler before state and lastPercent go out of scope, so later reports no
    // longer reach this frame's locals.
    HVRegisterEngineActions(); // the plain report handler again
    if (state != HVTaskStateFinished) {
        std::printf("%s failed%s\n", what, ended ? "" : " (timed out)");
        return false;
    }
    return true;
}

// Lists the top of the space through the facade and prints it; the names of its rows, or nullopt.
std::optional<std::vector<std::string>> listSpace(const Options& options)
{
    // Set by the reply callback. The run loop spins until the reply arrives or kSignInLimit
    // passes, so a missing reply and an error reply both end in the failure branch.
    std::shared_ptr<EntryResponse> listing;
    HVNetWork::shardstance()->metaDatawithPathType(kit::Value(options.space), kit::Value("/"), false, kit::Value(""),
        kit::Value(""), kit::Value(""), false, true, 100, kit::Value("0"), kit::Value("asc"), kit::Value("name"),
        [&](std::shared_ptr<EntryResponse> reply) { listing = std::move(reply); });
    kit::RunLoop::main().runUntil([&] { return listing != nullptr; }, kSignInLimit);
    if (!listing || listing->errorInfo || !listing->entry) {
        std::printf("listing the space failed\n");
        return std::nullopt;
    }
    // Names are reduced to their last component because showSpace searches the dump of the file
    // list for them.
    auto folder = HVFileListModel::convertEntryToFileListModel(listing->entry);
    std::printf("space %s, folder /:\n", options.space.c_str());
    std::vector<std::string> names;
    for (auto& record : folder->childRecords()) {
        names.push_back(lastComponent(kit::describe(record->fileName())));
        if (record->isDir())
            std::printf("  [folder] %s/\n", names.back().c_str());
        else
            std::printf("  [file]   %-24s %s\n", names.back().c_str(), kit::describe(record->fileSize()).c_str());
    }
    return names;
}

// The view of the key window with that identifier, depth first; nullptr when none.
std::shared_ptr<kit::ui::View> findInKeyWindow(const std::shared_ptr<kit::ui::View>& root, std::string_view identifier)
{
    // A null root, such as an absent key window, finds nothing.
    if (!root)
        return nullptr;
    if (root->accessibilityIdentifier() == identifier)
        return root;
    for (const auto& child : root->subviews())
        if (auto found = findInKeyWindow(child, identifier))
            return found;
    return nullptr;
}

// Opens the space in the main window as a user would, with its button on the left bar, and waits
// until the file list shows the rows the listing found (or a while, for a space with none).
void showSpace(const Options& options, const std::vector<std::string>& names)
{
    // The left-bar button is found by an accessibility identifier equal to the space name, "self"
    // or "ent".
    auto button = findInKeyWindow(kit::ui::Application::shared().keyWindow(), options.space);
    if (!button) {
        std::printf("the main window has no button for space %s\n", options.space.c_str());
        return;
    }
    kit::ui::performTap(button);
    // Waits until every listed name appears in the dump. With no names, all_of is true at once, so
    // the wait ends immediately.
    kit::RunLoop::main().runUntil(
        [&] {
            std::string screen = kit::ui::dumpKeyWindow();
            return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return screen.find(name) != std::string::npos; });
        },
        names.empty() ? 1.0 : kSignInLimit);
}

// Signs in as a user would: types the name and password into the sign-in screen and taps its
// button. Without a sign-in screen (a build that has none) the sign-in action is sent directly.
bool signIn(const Options& options)
{
    auto window = kit::ui::Application::shared().keyWindow();
    // All three controls are looked up by identifier; a missing one, or a field that is not a
    // TextField, takes the fallback path.
    auto name = std::dynamic_pointer_cast<kit::ui::TextField>(findInKeyWindow(window, "userName"));
    auto password = std::dynamic_pointer_cast<kit::ui::TextField>(findInKeyWindow(window, "password"));
    auto login = findInKeyWindow(window, "login");
    if (name && password && login) {
        // Clearing first keeps any text left in a field from being joined to the typed value.
        name->clearText();
        name->typeText(options.user);
        password->clearText();
        password->typeText(options.password);
        kit::ui::performTap(login);
        auto controller = HVUIApplication::shardStance();
        // Stops on success, when the main view controller exists, or on failure, when the login
        // button accepts touches again. The result is read from the controller alone, so a timeout
        // counts as failure.
        kit::RunLoop::main().runUntil([&] { return controller->mainViewController.lock() != nullptr || login->isUserInteractionEnabled(); },
            kSignInLimit);
        return controller->mainViewController.lock() != nullptr;
    }
    auto listener = std::make_shared<SignInListener>();
    // Action 1901 is sent with the listener as its view controller. The answer is read as soon as
    // onAction returns, with no run-loop wait, so only a reply given during that call counts.
    HVUIApplication::shardStance()->onAction(1901,
        kit::Dict { { "username", options.user }, { "password", options.password }, { "loginrole", "self" },
            { "viewcontroller", kit::Value(listener) } });
    return listener->answer == kit::Text("1");
}

int runMainJob(const Options& options, ScreenPrinter& screens)
{
    std::printf("signing in to %s as %s\n", options.server.c_str(), options.user.c_str());
    if (!signIn(options)) {
        screens.print("sign-in failed");
        std::printf("sign-in failed: %s\n", kit::describe(HVNetWork::shardstance()->getLoginError()).c_str());
        return 1;
    }
    std::printf("signed in\n");
    // The transfer managers get the server's parameters once the upload region has answered.
    if (!kit::RunLoop::main().runUntil([] { return HVTransferManager::manager(0)->networkParam() != nullptr; }, kSignInLimit)) {
        std::printf("the transfer engine got no server parameters\n");
        return 1;
    }

    auto names = listSpace(options);
    if (!names)
        return 1;
    showSpace(options, *names);
    screens.print("space shown");

    // An empty --upload builds the generated file; either way, the path must name a regular file
    // before the upload is queued.
    std::string local = options.uploadFile.empty() ? makeUploadFile() : options.uploadFile;
    if (local.empty() || !kit::FileSystem::current().isRegularFile(local)) {
        std::printf("no file to upload\n");
        return 1;
    }
    auto upload = HVTransferInfo::create();
    upload->direction = HVTransferDirectionUpload;
    upload->localPath = local;
    // A folder of "/" becomes empty so the remote path does not start with two slashes: "/" gives
    // "/demo-upload.bin", and "/Documents" gives "/Documents/demo-upload.bin".
    std::string folder = options.uploadTo == "/" ? "" : options.uploadTo;
    upload->path = folder + "/" + lastComponent(local);
    upload->path_type = options.space;
    upload->from = "";
    // The upload must finish before the download starts; a failed or timed-out upload ends the job
    // with status 1.
    if (!runTransfer(upload, "upload  "))
        return 1;

    auto download = HVTransferInfo::create();
    download->direction = HVTransferDirectionDownload;
    download->path = options.download;
    download->downloadPath = options.download;
    download->path_type = options.space;
    download->from = "";
    if (!runTransfer(download, "download"))
        return 1;
    // The printed location is built here from the documents folder, the space and the remote path,
    // as in ".../File/self/Photos/beach.jpg"; it is not read back from the engine.
    std::printf("downloaded to %s\n", (kit::AppHome::documents() + "/File/" + options.space + options.download).c_str());
    screens.print("transfers done");
    return 0;
}

}

int main(int argc, char** argv)
{
    // The home folder is configured before the version line prints it and before the tmp, caches
    // and documents folders are used.
    kit::AppHome::configureFromArguments(argc, argv);
    Options options = parseOptions(argc, argv);
    // Help wins over an error, so "--help --bogus" prints the usage and exits with 0; an error
    // alone exits with 2.
    if (options.help) {
        printUsage();
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "tolvar: %s (see --help)\n", options.error.c_str());
        return 2;
    }
    // Line buffering makes each progress and screen line appear as soon as it is printed, even
    // when output goes to a pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("tolvar %s, home %s\n", kit::Bundle::main().version().c_str(), kit::AppHome::root().c_str());
    // The server address is stored under "SEVERURL" before the layers register and the application
    // launches.
    kit::UserDefaults::standard().setObject("SEVERURL", kit::Value(options.server));

    HVRegisterProgramLayers();
    auto delegate = AppDelegate::create();
    auto& application = kit::ui::Application::shared();
    application.setDelegate(delegate);
    ScreenPrinter screens;
    // The first screen is printed right after launch; runMainJob then drives the interface through
    // the same run loop.
    application.launch();
    screens.print("launched");

    // terminate runs whatever the job's status is, and the last screen is printed after it.
    int status = runMainJob(options, screens);
    application.terminate();
    screens.print("end");
    return status;
}
