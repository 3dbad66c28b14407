// One log shared by the spy device and the spy effect (spy_device.h,
// spy_effect.h): the names of their calls in order, and the calls chosen to
// fail with a result code.
#pragma once

#include "platform/d3d9/d3d9.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

class CallLog {
  public:
    std::vector<std::string> calls;

    // Makes the n-th call (1-based) of `call` fail with hr; n = 0: every one.
    void Fail(const std::string& call, int n = 0, HRESULT hr = E_FAIL) { faults_.push_back({call, n, hr}); }
    void Clear() {
        calls.clear();
        counts_.clear();
        faults_.clear();
    }
    HRESULT Enter(const std::string& call) {
        calls.push_back(call);
        const int n = ++counts_[call];
        for (const Fault& f : faults_)
            if (f.call == call && (f.n == 0 || f.n == n))
                return f.hr;
        return S_OK;
    }
    // The logged calls whose names are in `names`, in order.
    std::vector<std::string> Only(const std::set<std::string>& names) const {
        std::vector<std::string> out;
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                     [&](const std::string& c) { return names.count(c) != 0; });
        return out;
    }

  private:
    struct Fault {
        std::string call;
        int n;
        HRESULT hr;
    };
    std::vector<Fault> faults_;
    std::map<std::string, int> counts_;
};

} // namespace testsupport
