/*
 * Turns an errno value into the system's error number and builds the exception that reports it.
 * OsFailure joins the two helpers: the table lookup gives the number, and FullPath gives the path
 * shown in the message.
 */
#include "platform/dos_error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform {

namespace {

struct ErrnoMapping {
  int err;
  int number;
};

// Sorted by errno name; one row per OS error that the system tells apart.
constexpr ErrnoMapping kErrnoTable[] = {
    {EACCES, kPermissionDenied},
    {EBADF, kBadFileNumber},
    {EBUSY, kPathFileAccessError},
    {EDQUOT, kDiskFull},
    {EEXIST, kFileAlreadyExists},
    {EFBIG, kDiskFull},
    {EINVAL, kIllegalFunctionCall},
    {EIO, kDeviceIoError},
    {EISDIR, kPathFileAccessError},
    {ELOOP, kPathNotFound},
    {EMFILE, kOutOfMemory},
    {ENAMETOOLONG, kBadFileName},
    {ENFILE, kOutOfMemory},
    {ENODEV, kDeviceUnavailable},
    {ENOENT, kFileNotFound},
    {ENOMEM, kOutOfMemory},
    {ENOSPC, kDiskFull},
    {ENOTDIR, kPathNotFound},
    {ENXIO, kDeviceUnavailable},
    {EPERM, kPermissionDenied},
    {EROFS, kPermissionDenied},
    {ETXTBSY, kPathFileAccessError},
};

}  // namespace

int DosErrorFromErrno(int err) {
  for (const ErrnoMapping& row : kErrnoTable) {
    if (row.err == err) return row.number;
  }
  // EPIPE, for one, has no row and ends here as 57.
  return kDeviceIoError;
}

RunTimeError OsFailure(int err, const std::string& operation, const std::string& path,
                       int location) {
  return RunTimeError(DosErrorFromErrno(err), location,
                      operation + " " + FullPath(path) + ": " + std::strerror(err), path);
}

std::string CurrentDirectory() {
  // With the error_code overload a failure, such as a removed directory, gives "" and does not
  // throw while another error is being reported.
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string() : here.string();
}

std::string FullPath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::string here = CurrentDirectory();
  if (here.empty()) return path;
  // Works on the text alone, without following symbolic links: "./door/ZUNO.CFG" in /srv becomes
  // "/srv/door/ZUNO.CFG".
  return (std::filesystem::path(here) / path).lexically_normal().string();
}

}  // namespace platform
