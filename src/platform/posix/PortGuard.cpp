/*
 * Decides whether a port's node may be opened, and keeps the words of a refusal for later.
 * NodeRefusal asks about consoles, terminals in use, lock files and open descriptors in that
 * order, and the first objection ends it with its text and Code. The texts are kept by COM name in
 * one map that a mutex guards.
 */
#include "PortGuard.h"

#include <cerrno>
#include <map>
#include <mutex>

namespace platform {

namespace {

std::mutex RefusalMutex;
std::map<std::string, std::string> Refusals;  // guarded by RefusalMutex

std::string Whom(const THolder& Holder)
{
    return (Holder.Program.empty() ? std::string("a program") : Holder.Program) + " (pid " +
           std::to_string(Holder.Pid) + ")";
}

}  // namespace

std::string NodeRefusal(const std::string& Named, const std::string& Node, dev_t Device,
                        const TPortListSources& Sources, int& Code)
{
    // Set ahead of the checks, so that either early return carries it; Open goes by Code, not by
    // the text.
    Code = EPERM;
    if (std::string Why = ConsoleRefusalOf(Named, Device, Sources); !Why.empty())
        return Why;
    if (std::string Why = TerminalInUse(Named, Device); !Why.empty())
        return Why;
    // Another program that reads the port would take the device's answers
    // and the upgrade would fail for no reason it could tell.
    Code = 0;
    if (!IsTerminalDevice(Device))
        return {};
    Code = EBUSY;
    std::string LockFile;
    if (const THolder Locker = UucpLockHolder(Node, Device, LockFile); Locker.Pid != 0)
        return Named + " is locked by " + Whom(Locker) + " (lock file " + LockFile +
               "): end that program or let it close the port (kill " + std::to_string(Locker.Pid) +
               "), then try again";
    const std::vector<THolder> Holders = DeviceHolders(Device);
    if (!Holders.empty()) {
        std::string Text = Named + " is open in ";
        std::string Kill;
        // Holders 12 and 34 give "(kill 12 34)", one command that ends both.
        for (size_t I = 0; I < Holders.size(); ++I) {
            Text += (I ? ", " : "") + Whom(Holders[I]);
            Kill += " " + std::to_string(Holders[I].Pid);
        }
        return Text + ", which would read the device's answers: end " +
               (Holders.size() == 1 ? "it" : "them") + " or let " + (Holders.size() == 1 ? "it" : "them") +
               " close the port (kill" + Kill + "), then try again";
    }
    Code = 0;
    return {};
}

void NoteRefusal(const std::string& ComName, const std::string& Why)
{
    std::lock_guard Lock(RefusalMutex);
    // Open passes an empty Why before its checks, so an old reason does not outlive a new attempt.
    if (Why.empty())
        Refusals.erase(ComName);
    else
        Refusals[ComName] = Why;
}

std::string LastRefusal(const std::string& ComName)
{
    std::lock_guard Lock(RefusalMutex);
    const auto It = Refusals.find(ComName);
    return It == Refusals.end() ? std::string() : It->second;
}

}  // namespace platform
