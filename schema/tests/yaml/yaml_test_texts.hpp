#pragma once
// Texts the YAML tests share: every YAML file of the project, and small
// random edits of a text that push readers into their rarer paths.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::schema::testing {

// (path relative to the source tree, content) of every .yaml and .yml file:
// tests, examples, fixtures, the fuzz corpus.
inline std::vector<std::pair<std::string, std::string>> repository_yaml_files() {
    namespace fs = std::filesystem;
    std::vector<std::pair<std::string, std::string>> files;
    const fs::path root = QUORVEL_SOURCE_DIR;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        const std::string name = p.filename().string();
        if (it->is_directory() &&
            (name == ".git" || name == "node_modules" || name.starts_with("build"))) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        if (p.extension() != ".yaml" && p.extension() != ".yml") continue;
        std::ifstream in(p, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files.emplace_back(fs::relative(p, root).string(), text.str());
    }
    return files;
}

// One to three byte edits (delete, insert a YAML-significant byte, swap).
inline std::string mutated(const std::string& text, std::mt19937& rng) {
    static const char kBytes[] = ":-#,[]{}'\" \n\t\r?&*!|>\\a1\xC3";
    std::string out = text;
    const std::size_t edits = 1 + rng() % 3;
    for (std::size_t e = 0; e < edits && !out.empty(); ++e) {
        const std::size_t at = rng() % out.size();
        switch (rng() % 3) {
            case 0:
                out.erase(at, 1);
                break;
            case 1:
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at),
                           kBytes[rng() % (sizeof kBytes - 1)]);
                break;
            default:
                std::swap(out[at], out[rng() % out.size()]);
                break;
        }
    }
    return out;
}

}  // namespace quorvel::schema::testing
