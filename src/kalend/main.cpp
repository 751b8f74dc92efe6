// Kalend!: the planner and alarm reminder.  The one place that sees every layer and the host.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/notify.h"
#include "host/program_files.h"
#include "host/run.h"
#include "planner/planner.h"
#include "resident/alarm.h"
#include "resident/alarm_outlet.h"
#include "resident/resident_core.h"
#include "resident/startup.h"
#include "screen/video.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<host::program_files> files = host::program_files_for("Kalend!", args);
    if (!files) return 3;
    return host::run_program([&](pc::machine& m) {
        // Started inside the shell a resident copy hosts: that copy answers the installation check.
        if (host::inside_hosted_shell()) {
            pc::interrupt_handler before = m.vector(0x2F);
            m.set_vector(0x2F, [before](pc::cpu_regs& r) {
                if (r.ah() == resident::multiplex_id) {
                    if (r.al() == 0) r.set_al(0xFF);
                } else if (before) {
                    before(r);
                }
            });
        }
        resident::kalend_state k(m);
        if (std::string tty = host::terminal_name(); !tty.empty()) k.holder_name = "Kalend! on " + tty;
        // An alarm may also start the user's command and tell the terminal, as the environment asks.
        resident::alarm_outlet::terminal_routine tell_terminal;
        if (auto kind = host::notification_kind_from(std::getenv("KALEND_NOTIFY")))
            tell_terminal = [kind](std::string_view title, std::string_view body) {
                host::send_terminal_notification(*kind, title, body);
            };
        resident::alarm_outlet outlet(resident::command_words(std::getenv("KALEND_ALARM_COMMAND")), tell_terminal);
        k.alarm_shown = [&outlet](const store::appt_record& r) { outlet.tell(r); };
        std::unique_ptr<planner::planner> p;
        std::unique_ptr<resident::resident_core> core;
        resident::start_routines routines;
        routines.activate_planner = [&p](resident::kalend_state& s) {
            if (!p) p = std::make_unique<planner::planner>(s);
            planner::activate_planner(*p);
        };
        routines.install_resident = [&](resident::kalend_state& s) {
            if (!p) p = std::make_unique<planner::planner>(s);
            // Another program holding kalend.idx (a planner open in another terminal) keeps no copy from
            // staying resident: the next alarm is chosen once that program gives the file back.
            bool opened = p->store.open_store_quietly() == 0;
            if (!opened && store::database_held(s.startup_dir + "/kalend.idx")) {
                s.background_reasons |= resident::reason_files_changed;
            } else {
                if (!opened && p->store.open_store() != 0) screen::abnormal_end(m, "");  // the store said why
                resident::select_next_alarm(s, p->store);
                p->store.close_store();
            }
            s.files_mark = {p->store.closed_mark(), pc::mark_of(s.startup_dir + "/klconfig.fle")};
            core = std::make_unique<resident::resident_core>(s, p->store, [&] { planner::activate_planner(*p); });
            int refusal =
                core->install_resident(static_cast<uint8_t>(s.settings.block.get(store::setting::hot_key_shift)),
                                       static_cast<uint8_t>(s.settings.block.get(store::setting::hot_key_scan)));
            if (refusal != 0) return refusal;
            int status = host::host_shell(m);  // resident until the shell ends
            // A pop-up whose save failed left its changes in the open store: one last try now, and
            // when that fails too the shell's end says so and is not a success.
            if (!p->store.close_store(store::appointment_store::closing::quiet)) {
                m.write_output(pc::output_stream::standard_error,
                               "Kalend!: changes made in the planner could not be written to kalend.idx.\n");
                if (status == 0) status = 1;
            }
            m.exit_program(status);
        };
        try {
            return resident::kalend_start(k, files->dir, args, routines, files->help_path);
        } catch (const host::ended_by_signal&) {
            // A signal or a closed terminal, with the planner up or popped up: what the user typed
            // reaches kalend.idx before the process goes.
            if (p) p->store.close_store(store::appointment_store::closing::quiet);
            throw;
        }
    });
}
