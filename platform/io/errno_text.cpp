#include "platform/io/errno_text.h"

#include <array>
#include <cerrno>
#include <string_view>

namespace b64 {
namespace {

struct Description {
  int number;
  std::string_view text;
};

// glibc's wording (2.36) for every error number it describes, whatever C
// library the program is linked with: others word many differently ("I/O
// error", "Symbolic link loop"), and a script matching a message must not
// break when the program moves from a server to a router. Listed by name,
// since the numbers differ between processors (MIPS has its own).
constexpr std::array kDescriptions = {
    Description{0, "Success"},
    Description{EPERM, "Operation not permitted"},
    Description{ENOENT, "No such file or directory"},
    Description{ESRCH, "No such process"},
    Description{EINTR, "Interrupted system call"},
    Description{EIO, "Input/output error"},
    Description{ENXIO, "No such device or address"},
    Description{E2BIG, "Argument list too long"},
    Description{ENOEXEC, "Exec format error"},
    Description{EBADF, "Bad file descriptor"},
    Description{ECHILD, "No child processes"},
    Description{EAGAIN, "Resource temporarily unavailable"},
    Description{ENOMEM, "Cannot allocate memory"},
    Description{EACCES, "Permission denied"},
    Description{EFAULT, "Bad address"},
    Description{ENOTBLK, "Block device required"},
    Description{EBUSY, "Device or resource busy"},
    Description{EEXIST, "File exists"},
    Description{EXDEV, "Invalid cross-device link"},
    Description{ENODEV, "No such device"},
    Description{ENOTDIR, "Not a directory"},
    Description{EISDIR, "Is a directory"},
    Description{EINVAL, "Invalid argument"},
    Description{ENFILE, "Too many open files in system"},
    Description{EMFILE, "Too many open files"},
    Description{ENOTTY, "Inappropriate ioctl for device"},
    Description{ETXTBSY, "Text file busy"},
    Description{EFBIG, "File too large"},
    Description{ENOSPC, "No space left on device"},
    Description{ESPIPE, "Illegal seek"},
    Description{EROFS, "Read-only file system"},
    Description{EMLINK, "Too many links"},
    Description{EPIPE, "Broken pipe"},
    Description{EDOM, "Numerical argument out of domain"},
    Description{ERANGE, "Numerical result out of range"},
    Description{EDEADLK, "Resource deadlock avoided"},
    Description{ENAMETOOLONG, "File name too long"},
    Description{ENOLCK, "No locks available"},
    Description{ENOSYS, "Function not implemented"},
    Description{ENOTEMPTY, "Directory not empty"},
    Description{ELOOP, "Too many levels of symbolic links"},
    Description{ENOMSG, "No message of desired type"},
    Description{EIDRM, "Identifier removed"},
    Description{ECHRNG, "Channel number out of range"},
    Description{EL2NSYNC, "Level 2 not synchronized"},
    Description{EL3HLT, "Level 3 halted"},
    Description{EL3RST, "Level 3 reset"},
    Description{ELNRNG, "Link number out of range"},
    Description{EUNATCH, "Protocol driver not attached"},
    Description{ENOCSI, "No CSI structure available"},
    Description{EL2HLT, "Level 2 halted"},
    Description{EBADE, "Invalid exchange"},
    Description{EBADR, "Invalid request descriptor"},
    Description{EXFULL, "Exchange full"},
    Description{ENOANO, "No anode"},
    Description{EBADRQC, "Invalid request code"},
    Description{EBADSLT, "Invalid slot"},
    Description{EBFONT, "Bad font file format"},
    Description{ENOSTR, "Device not a stream"},
    Description{ENODATA, "No data available"},
    Description{ETIME, "Timer expired"},
    Description{ENOSR, "Out of streams resources"},
    Description{ENONET, "Machine is not on the network"},
    Description{ENOPKG, "Package not installed"},
    Description{EREMOTE, "Object is remote"},
    Description{ENOLINK, "Link has been severed"},
    Description{EADV, "Advertise error"},
    Description{ESRMNT, "Srmount error"},
    Description{ECOMM, "Communication error on send"},
    Description{EPROTO, "Protocol error"},
    Description{EMULTIHOP, "Multihop attempted"},
    Description{EDOTDOT, "RFS specific error"},
    Description{EBADMSG, "Bad message"},
    Description{EOVERFLOW, "Value too large for defined data type"},
    Description{ENOTUNIQ, "Name not unique on network"},
    Description{EBADFD, "File descriptor in bad state"},
    Description{EREMCHG, "Remote address changed"},
    Description{ELIBACC, "Can not access a needed shared library"},
    Description{ELIBBAD, "Accessing a corrupted shared library"},
    Description{ELIBSCN, ".lib section in a.out corrupted"},
    Description{ELIBMAX, "Attempting to link in too many shared libraries"},
    Description{ELIBEXEC, "Cannot exec a shared library directly"},
    Description{EILSEQ, "Invalid or incomplete multibyte or wide character"},
    Description{ERESTART, "Interrupted system call should be restarted"},
    Description{ESTRPIPE, "Streams pipe error"},
    Description{EUSERS, "Too many users"},
    Description{ENOTSOCK, "Socket operation on non-socket"},
    Description{EDESTADDRREQ, "Destination address required"},
    Description{EMSGSIZE, "Message too long"},
    Description{EPROTOTYPE, "Protocol wrong type for socket"},
    Description{ENOPROTOOPT, "Protocol not available"},
    Description{EPROTONOSUPPORT, "Protocol not supported"},
    Description{ESOCKTNOSUPPORT, "Socket type not supported"},
    Description{EOPNOTSUPP, "Operation not supported"},
    Description{EPFNOSUPPORT, "Protocol family not supported"},
    Description{EAFNOSUPPORT, "Address family not supported by protocol"},
    Description{EADDRINUSE, "Address already in use"},
    Description{EADDRNOTAVAIL, "Cannot assign requested address"},
    Description{ENETDOWN, "Network is down"},
    Description{ENETUNREACH, "Network is unreachable"},
    Description{ENETRESET, "Network dropped connection on reset"},
    Description{ECONNABORTED, "Software caused connection abort"},
    Description{ECONNRESET, "Connection reset by peer"},
    Description{ENOBUFS, "No buffer space available"},
    Description{EISCONN, "Transport endpoint is already connected"},
    Description{ENOTCONN, "Transport endpoint is not connected"},
    Description{ESHUTDOWN, "Cannot send after transport endpoint shutdown"},
    Description{ETOOMANYREFS, "Too many references: cannot splice"},
    Description{ETIMEDOUT, "Connection timed out"},
    Description{ECONNREFUSED, "Connection refused"},
    Description{EHOSTDOWN, "Host is down"},
    Description{EHOSTUNREACH, "No route to host"},
    Description{EALREADY, "Operation already in progress"},
    Description{EINPROGRESS, "Operation now in progress"},
    Description{ESTALE, "Stale file handle"},
    Description{EUCLEAN, "Structure needs cleaning"},
    Description{ENOTNAM, "Not a XENIX named type file"},
    Description{ENAVAIL, "No XENIX semaphores available"},
    Description{EISNAM, "Is a named type file"},
    Description{EREMOTEIO, "Remote I/O error"},
    Description{EDQUOT, "Disk quota exceeded"},
    Description{ENOMEDIUM, "No medium found"},
    Description{EMEDIUMTYPE, "Wrong medium type"},
    Description{ECANCELED, "Operation canceled"},
    Description{ENOKEY, "Required key not available"},
    Description{EKEYEXPIRED, "Key has expired"},
    Description{EKEYREVOKED, "Key has been revoked"},
    Description{EKEYREJECTED, "Key was rejected by service"},
    Description{EOWNERDEAD, "Owner died"},
    Description{ENOTRECOVERABLE, "State not recoverable"},
    Description{ERFKILL, "Operation not possible due to RF-kill"},
    Description{EHWPOISON, "Memory page has hardware error"},
};

}  // namespace

std::string ErrnoText(int errnum) {
  for (const Description& description : kDescriptions) {
    if (description.number != errnum) continue;
    std::string text(description.text);
    if (text.size() >= 2 && text[1] >= 'a' && text[1] <= 'z' && text[0] >= 'A' && text[0] <= 'Z') {
      text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
  }
  return "errno " + std::to_string(errnum);
}

}  // namespace b64
