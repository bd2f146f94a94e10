// The run record of one export run, shared by the run and the site sync worker it starts.
#pragma once
#include <atomic>
#include <string>

namespace zarn {

struct TRecExportacao {
    int pIDEmp = 1;
    std::atomic<bool> vpErro{false};      // the run failed
    std::atomic<bool> vpStop{false};      // the site sync worker has finished
    std::atomic<bool> vpCriarOld{false};  // set by the site sync worker
    std::string vpMotivo;                 // why the sync failed, for sai.txt; written before vpStop
};

}  // namespace zarn
