// A stand-in for GIANTS Editor in the editor automation tests. It takes the editor's command line
// (scene, "-noVersionSelection", "-supressChangelog", optionally "-configXML" and a file), finds the
// user script this program installs (LOCALAPPDATA/GIANTS Editor*/scripts/zzVrnMapManagerCacheRefresh.lua)
// and behaves as that script would in a real editor: when the job link file exists at start it
// reports the loaded scene, saves when asked and writes the saved link file, and closes when the
// close link file appears. Without windows here, a save is asked for through "ge_save.txt" and an
// open question is reported through "ge_question.txt", both beside the link files.
//
// The file named by VRN_FAKE_EDITOR_CONTROL, read at start, changes its behaviour; one step a line:
//   load-ms N          take N milliseconds to load (default 100)
//   save-ms N          take N milliseconds between the save request and writing the files (default 0)
//   hang               never load, ignore every request
//   crash-on-save      write half of the scene, then end abruptly
//   question TEXT      show a question (ge_question.txt) instead of loading, until killed
//   silent             report nothing through the link files (as if the script did not run); it
//                      still takes save requests, which come from this program, not the script
//   ignore-close       do not answer the close request
//   no-save-hook       report loads but not saves (an editor whose script cannot hook the save)
//   keep-writing       after a save, go on appending to the scene every 20 ms
//   print TEXT         print TEXT as a line on standard output at start
// Every start appends its command line to the file named by VRN_FAKE_EDITOR_LOG, if set.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/cook/cook.hpp"

namespace fs = std::filesystem;

namespace {

struct Behaviour {
    long load_ms = 100;
    long save_ms = 0;
    bool hang = false;
    bool crash_on_save = false;
    bool silent = false;
    bool ignore_close = false;
    bool no_save_hook = false;
    bool keep_writing = false;
    std::optional<std::string> question;
    std::vector<std::string> prints;
};

struct Links {
    fs::path job, opened, saved, close, closing, save_request, question;
};

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_all(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

Behaviour read_behaviour() {
    Behaviour b;
    const char* control = std::getenv("VRN_FAKE_EDITOR_CONTROL");
    if (control == nullptr) return b;
    std::istringstream lines(read_all(control));
    for (std::string line; std::getline(lines, line);) {
        const std::string key = line.substr(0, line.find(' '));
        const std::string value = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        if (key == "load-ms")
            b.load_ms = std::atol(value.c_str());
        else if (key == "save-ms")
            b.save_ms = std::atol(value.c_str());
        else if (key == "hang")
            b.hang = true;
        else if (key == "crash-on-save")
            b.crash_on_save = true;
        else if (key == "silent")
            b.silent = true;
        else if (key == "ignore-close")
            b.ignore_close = true;
        else if (key == "no-save-hook")
            b.no_save_hook = true;
        else if (key == "keep-writing")
            b.keep_writing = true;
        else if (key == "question")
            b.question = value;
        else if (key == "print")
            b.prints.push_back(value);
    }
    return b;
}

// The value of `local NAME = "..."` in the installed script, its escaped quotes undone.
std::optional<fs::path> script_constant(const std::string& script, const std::string& name) {
    const std::string head = "local " + name + " = \"";
    const auto at = script.find(head);
    if (at == std::string::npos) return std::nullopt;
    std::string value;
    for (std::size_t i = at + head.size(); i < script.size() && script[i] != '\n'; ++i) {
        if (script[i] == '\\' && i + 1 < script.size())
            value.push_back(script[++i]);
        else if (script[i] == '"')
            break;
        else
            value.push_back(script[i]);
    }
    return fs::path(value);
}

std::optional<Links> installed_script_links() {
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr) return std::nullopt;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(local, ec)) {
        if (!entry.path().filename().string().starts_with("GIANTS Editor")) continue;
        const fs::path script = entry.path() / "scripts" / "zzVrnMapManagerCacheRefresh.lua";
        if (!present(script)) continue;
        const std::string text = read_all(script);
        auto job = script_constant(text, "JOB"), opened = script_constant(text, "OPENED"),
             saved = script_constant(text, "SAVED"), close = script_constant(text, "CLOSE"),
             closing = script_constant(text, "CLOSING");
        if (!job || !opened || !saved || !close || !closing) return std::nullopt;
        const fs::path folder = close->parent_path();
        return Links{*job, *opened, *saved, *close, *closing, folder / "ge_save.txt", folder / "ge_question.txt"};
    }
    return std::nullopt;
}

std::string slashed(std::string text) {
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// Rewrites the scene and its side files the way a save does: new content, new stamp, and the
// physics data of its bodies cooked into a readable shapes file.
void save_scene(const fs::path& scene, const Behaviour& b, int count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(b.save_ms));
    const std::string old = read_all(scene);
    const std::string fresh = old + "<!-- saved by the editor " + std::to_string(count) + " -->\n";
    if (b.crash_on_save) {
        write_all(scene, fresh.substr(0, fresh.size() / 2));
        std::cerr << "Error: access violation while saving" << std::endl;
        std::_Exit(3);
    }
    write_all(scene, fresh);
    const fs::path shapes = fs::path(scene.string() + ".shapes");
    if (!present(shapes)) return;
    const std::string bytes = read_all(shapes);
    const auto cooked = vrn::fake::cooked_shapes(fresh, bytes);
    write_all(shapes, cooked ? *cooked : bytes + "shapes saved " + std::to_string(count) + "\n");
}

void log_start(int argc, char** argv) {
    const char* log = std::getenv("VRN_FAKE_EDITOR_LOG");
    if (log == nullptr) return;
    std::ofstream out(log, std::ios::app);
    out << fs::current_path().string();
    for (int i = 1; i < argc; ++i) out << '|' << argv[i];
    out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    log_start(argc, argv);
    if (argc < 4 || std::string(argv[2]) != "-noVersionSelection" || std::string(argv[3]) != "-supressChangelog" ||
        (argc > 4 && (argc != 6 || std::string(argv[4]) != "-configXML"))) {
        std::cerr << "usage: editor SCENE -noVersionSelection -supressChangelog [-configXML FILE]" << std::endl;
        return 2;
    }
    const fs::path scene = argv[1];
    const Behaviour b = read_behaviour();
    std::cout << "Started GIANTS Editor (stand-in)\n  indented detail\nonStart\n";
    if (argc == 6) std::cout << "Config " << argv[5] << (present(argv[5]) ? " read" : " missing") << "\n";
    for (const std::string& line : b.prints) std::cout << line << "\n";
    std::cout << std::flush;

    const std::optional<Links> links = installed_script_links();
    // The script registers itself only when a run is in progress at start.
    const bool listening = links && present(links->job) && !b.silent;
    if (links && b.question) write_all(links->question, *b.question);
    if (b.hang || b.question) {
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(b.load_ms));
    if (!present(scene)) {
        std::cerr << "Error: could not open " << scene.string() << std::endl;
        return 4;
    }
    std::cout << "Loaded " << slashed(scene.string()) << std::endl;
    if (listening && present(links->job)) write_all(links->opened, slashed(scene.string()));

    if (!links) {
        // Nobody can ask this editor anything; it stays until it is ended.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    const fs::path save_request = links->save_request;
    bool writing = false;
    for (int saves = 1;; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        if (present(save_request)) {
            fs::remove(save_request);
            std::cout << "onSave\nSaving " << slashed(scene.string()) << std::endl;
            save_scene(scene, b, saves++);
            if (listening && !b.no_save_hook && present(links->job)) write_all(links->saved, slashed(scene.string()));
            writing = b.keep_writing;
        }
        if (writing) write_all(scene, read_all(scene) + "<!-- still writing -->\n");
        if (listening && !b.ignore_close && present(links->close)) {
            write_all(links->closing, "1");
            return 0;
        }
    }
}
