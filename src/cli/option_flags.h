// The set of options given on the command line, one bit per option. It starts
// empty and only ever gains bits. The command line turns it into the request
// that a mode's generator reads.
#ifndef QORVEN_CLI_OPTION_FLAGS_H_
#define QORVEN_CLI_OPTION_FLAGS_H_

namespace qorven {

using OptionFlags = unsigned;

// 0x040 stands for no option: the values are the tool's own from its first
// version, kept so that a value seen in a debugger or a log means the same.
constexpr OptionFlags OPT_HELP = 0x001;         // -h
constexpr OptionFlags OPT_MT_SAFE = 0x002;      // -n
constexpr OptionFlags OPT_FUNNEL = 0x004;       // -f
constexpr OptionFlags OPT_PREEMPTIBLE = 0x008;  // -p
constexpr OptionFlags OPT_MT_UNSAFE = 0x010;    // -u
constexpr OptionFlags OPT_APP_NAME = 0x020;     // -a AppName
constexpr OptionFlags OPT_SMP_ALL = 0x080;      // -b
constexpr OptionFlags OPT_SMP_LIST = 0x100;     // -d

}  // namespace qorven

#endif  // QORVEN_CLI_OPTION_FLAGS_H_
