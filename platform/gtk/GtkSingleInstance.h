#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

// One running instance per application on the desktop (GTK-free header): the first process
// claims the application's name on the session bus; a later one hands its opened URL to it and
// ends, so a desktop deep link reaches the running application as on a phone.
namespace velmora::platform::gtk {

class GtkSingleInstance {
public:
    enum class Role {
        Primary,     // this process runs the application; URLs of later ones arrive here
        HandedOver,  // another instance runs it and has been given the URL: exit
        Alone,       // no session bus (or the name could not be claimed): run without hand-over
    };

    // Claims `applicationId`. As the primary, `onURL` later receives the URLs handed over (on
    // the main thread). Thread rules: create, use and destroy on the main thread.
    static std::unique_ptr<GtkSingleInstance> claim(const std::string& applicationId,
                                                    const std::optional<std::string>& url,
                                                    std::function<void(const std::string&)> onURL);
    ~GtkSingleInstance();
    GtkSingleInstance(const GtkSingleInstance&) = delete;
    GtkSingleInstance& operator=(const GtkSingleInstance&) = delete;

    Role role() const { return role_; }

    // A valid bus name for the application: its configured id when that is one, with a
    // suffix telling data directories apart (two copies with separate data are separate
    // applications).
    static std::string applicationIdFor(const std::string& configuredId,
                                        const std::string& dataDirectory);

    struct Impl;

private:
    GtkSingleInstance() = default;
    Role role_ = Role::Alone;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::platform::gtk
