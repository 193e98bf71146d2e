#pragma once

// Peak resident memory of this process and every process below it (WebKit's web and network
// processes run as its descendants), summed from /proc: each process's VmHWM. A plain
// `time -v` would see the UI process only.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace velmora::bench {

inline double peakMemoryOfProcessTreeMB() {
    std::map<int, int> parentOf;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            int pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)),
                             std::istreambuf_iterator<char>());
            size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            int ppid = 0;
            rest >> state >> ppid;
            parentOf[pid] = ppid;
        }
        closedir(proc);
    }
    std::set<int> tree = {getpid()};
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [pid, ppid] : parentOf)
            if (tree.count(ppid) && tree.insert(pid).second) grown = true;
    }
    double kB = 0;
    for (int pid : tree) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0) kB += std::atof(line.c_str() + 6);
    }
    return kB / 1024.0;
}

}  // namespace velmora::bench
