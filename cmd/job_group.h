#pragma once
// The program starts vandrel-cmd as the leader of a process group of its own
// and tells it to end, by a signal it can catch, when the program dies. Its
// children die with it through their own death signal, but their children
// (an external encoder that is a wrapper script, say) would not: on those
// signals vandrel-cmd kills its whole process group instead, itself included.

namespace vandrel::cmd {

// Installs that ending for the death signal, SIGHUP and SIGINT. Does nothing
// when vandrel-cmd does not lead its process group (run by hand from a shell,
// whose other processes share the group): the default ending stands then.
void EndTheWholeGroupOnTermination() noexcept;

} // namespace vandrel::cmd
