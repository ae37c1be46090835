/* A pass-through file system for the tests: it shows a backing folder at a mount point and
 * puts a file server's faults between the viewer and its photos.  Driven by lines on stdin,
 * each answered by one line on stdout ("ok ..." or "error ..."):
 *   delay N     every operation waits N ms first, as on a slow share
 *   freeze      every operation blocks until "thaw", as on a share that stopped answering
 *   thaw        the blocked operations go on
 *   fail OP     every operation named OP ("link", "rename", "write", ... or "all") fails with
 *               EIO from now on, as on a share gone away
 *   heal        no operation fails any more
 *   noreplace N 0: a rename that must not replace is refused (EINVAL), as on shares without
 *               it; 1 (the start): it is done
 *   count       answers "ok N": the operations served so far
 *   quit        unmounts and ends (so does the end of stdin)
 * Nothing is cached by the kernel (entries, attributes, pages), so that every call of the
 * program under test reaches this process, as it reaches a file server.
 *   zsv_testfs BACKING MOUNTPOINT
 * The first line out is "ready" once mounted, or "error ..." when the mount failed. */
#define FUSE_USE_VERSION 312
#define _GNU_SOURCE

#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

static char backing[PATH_MAX];
static pthread_mutex_t gate_mutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gate_cond = PTHREAD_COND_INITIALIZER;
static int frozen = 0;
static int delay_ms = 0;
static char failing[32] = "";
static unsigned long served = 0;
static int noreplace = 1;
static struct fuse* fs = NULL;

/* Every operation passes here first: counted, held while frozen, delayed, maybe failed. */
static int gate(const char* op) {
    pthread_mutex_lock(&gate_mutex);
    ++served;
    while (frozen) {
        /* A caller that is killed meanwhile is let go (the kernel asks with an interrupt), as a
         * share mounted with "intr" does: a frozen folder never keeps a process from ending. */
        if (fuse_interrupted()) {
            pthread_mutex_unlock(&gate_mutex);
            return -EINTR;
        }
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 50 * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        pthread_cond_timedwait(&gate_cond, &gate_mutex, &until);
    }
    const int delay = delay_ms;
    const int fail = failing[0] && (strcmp(failing, "all") == 0 || strcmp(failing, op) == 0);
    pthread_mutex_unlock(&gate_mutex);
    if (delay > 0) {
        struct timespec t = {delay / 1000, (long)(delay % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    return fail ? -EIO : 0;
}

static void real(char* out, const char* path) {
    snprintf(out, PATH_MAX, "%s%s", backing, path);
}

#define GATE(op)                                                                                   \
    do {                                                                                           \
        const int g = gate(op);                                                                    \
        if (g)                                                                                     \
            return g;                                                                              \
    } while (0)
#define REAL(var, path)                                                                            \
    char var[PATH_MAX];                                                                            \
    real(var, path)

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    (void)conn;
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->kernel_cache = 0;
    cfg->direct_io = 1;
    // A file removed while open goes at once (no ".fuse_hidden" stand-in left behind).
    cfg->hard_remove = 1;
    return NULL;
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
    GATE("getattr");
    if (fi)
        return fstat((int)fi->fh, st) == -1 ? -errno : 0;
    REAL(p, path);
    return lstat(p, st) == -1 ? -errno : 0;
}

static int fs_access(const char* path, int mask) {
    GATE("access");
    REAL(p, path);
    return access(p, mask) == -1 ? -errno : 0;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t filler, off_t off,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
    (void)off;
    (void)fi;
    (void)flags;
    GATE("readdir");
    REAL(p, path);
    DIR* d = opendir(p);
    if (!d)
        return -errno;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        struct stat st;
        memset(&st, 0, sizeof st);
        st.st_ino = e->d_ino;
        st.st_mode = (mode_t)(e->d_type << 12);
        if (filler(buf, e->d_name, &st, 0, 0))
            break;
    }
    closedir(d);
    return 0;
}

static int fs_mkdir(const char* path, mode_t mode) {
    GATE("mkdir");
    REAL(p, path);
    return mkdir(p, mode) == -1 ? -errno : 0;
}

static int fs_rmdir(const char* path) {
    GATE("rmdir");
    REAL(p, path);
    return rmdir(p) == -1 ? -errno : 0;
}

static int fs_unlink(const char* path) {
    GATE("unlink");
    REAL(p, path);
    return unlink(p) == -1 ? -errno : 0;
}

static int fs_rename(const char* from, const char* to, unsigned int flags) {
    GATE("rename");
    pthread_mutex_lock(&gate_mutex);
    const int refuse = flags && !noreplace;
    pthread_mutex_unlock(&gate_mutex);
    if (refuse)
        return -EINVAL;
    REAL(a, from);
    REAL(b, to);
    return renameat2(AT_FDCWD, a, AT_FDCWD, b, flags) == -1 ? -errno : 0;
}

static int fs_link(const char* from, const char* to) {
    GATE("link");
    REAL(a, from);
    REAL(b, to);
    return link(a, b) == -1 ? -errno : 0;
}

static int fs_chmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
    GATE("chmod");
    if (fi)
        return fchmod((int)fi->fh, mode) == -1 ? -errno : 0;
    REAL(p, path);
    return chmod(p, mode) == -1 ? -errno : 0;
}

static int fs_chown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
    GATE("chown");
    if (fi)
        return fchown((int)fi->fh, uid, gid) == -1 ? -errno : 0;
    REAL(p, path);
    return lchown(p, uid, gid) == -1 ? -errno : 0;
}

static int fs_truncate(const char* path, off_t size, struct fuse_file_info* fi) {
    GATE("truncate");
    if (fi)
        return ftruncate((int)fi->fh, size) == -1 ? -errno : 0;
    REAL(p, path);
    return truncate(p, size) == -1 ? -errno : 0;
}

static int fs_utimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
    GATE("utimens");
    if (fi)
        return futimens((int)fi->fh, tv) == -1 ? -errno : 0;
    REAL(p, path);
    return utimensat(AT_FDCWD, p, tv, AT_SYMLINK_NOFOLLOW) == -1 ? -errno : 0;
}

static int fs_create(const char* path, mode_t mode, struct fuse_file_info* fi) {
    GATE("create");
    REAL(p, path);
    const int fd = open(p, fi->flags, mode);
    if (fd == -1)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
    GATE("open");
    REAL(p, path);
    const int fd = open(p, fi->flags);
    if (fd == -1)
        return -errno;
    fi->fh = (uint64_t)fd;
    return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
    (void)path;
    GATE("read");
    const ssize_t n = pread((int)fi->fh, buf, size, off);
    return n == -1 ? -errno : (int)n;
}

static int fs_write(const char* path, const char* buf, size_t size, off_t off,
                    struct fuse_file_info* fi) {
    (void)path;
    GATE("write");
    const ssize_t n = pwrite((int)fi->fh, buf, size, off);
    return n == -1 ? -errno : (int)n;
}

static int fs_statfs(const char* path, struct statvfs* st) {
    GATE("statfs");
    REAL(p, path);
    return statvfs(p, st) == -1 ? -errno : 0;
}

static int fs_flush(const char* path, struct fuse_file_info* fi) {
    (void)path;
    (void)fi;
    GATE("flush");
    return 0;
}

static int fs_release(const char* path, struct fuse_file_info* fi) {
    (void)path;
    /* Not gated: the kernel does not wait for a release, and a file must be let go even on
     * a share that fails. */
    pthread_mutex_lock(&gate_mutex);
    ++served;
    pthread_mutex_unlock(&gate_mutex);
    close((int)fi->fh);
    return 0;
}

static int fs_fsync(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)path;
    GATE("fsync");
    const int r = datasync ? fdatasync((int)fi->fh) : fsync((int)fi->fh);
    return r == -1 ? -errno : 0;
}

static int fs_fsyncdir(const char* path, int datasync, struct fuse_file_info* fi) {
    (void)datasync;
    (void)fi;
    GATE("fsyncdir");
    REAL(p, path);
    const int fd = open(p, O_RDONLY | O_DIRECTORY);
    if (fd == -1)
        return -errno;
    const int r = fsync(fd);
    close(fd);
    return r == -1 ? -errno : 0;
}

static const struct fuse_operations ops = {
    .init = fs_init,
    .getattr = fs_getattr,
    .access = fs_access,
    .readdir = fs_readdir,
    .mkdir = fs_mkdir,
    .rmdir = fs_rmdir,
    .unlink = fs_unlink,
    .rename = fs_rename,
    .link = fs_link,
    .chmod = fs_chmod,
    .chown = fs_chown,
    .truncate = fs_truncate,
    .utimens = fs_utimens,
    .create = fs_create,
    .open = fs_open,
    .read = fs_read,
    .write = fs_write,
    .statfs = fs_statfs,
    .flush = fs_flush,
    .release = fs_release,
    .fsync = fs_fsync,
    .fsyncdir = fs_fsyncdir,
};

static void answer(const char* text) {
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

static void leave(void) {
    /* Blocked callers are released by the unmount and the end of the session: the kernel fails
     * whatever this process has not answered. */
    fuse_unmount(fs);
    _exit(0);
}

static void* control(void* unused) {
    (void)unused;
    char line[128];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        char word[32] = "", arg[64] = "";
        sscanf(line, "%31s %63s", word, arg);
        char reply[96];
        pthread_mutex_lock(&gate_mutex);
        if (strcmp(word, "delay") == 0) {
            delay_ms = atoi(arg);
            snprintf(reply, sizeof reply, "ok");
        } else if (strcmp(word, "freeze") == 0) {
            frozen = 1;
            snprintf(reply, sizeof reply, "ok");
        } else if (strcmp(word, "thaw") == 0) {
            frozen = 0;
            pthread_cond_broadcast(&gate_cond);
            snprintf(reply, sizeof reply, "ok");
        } else if (strcmp(word, "fail") == 0 && arg[0]) {
            snprintf(failing, sizeof failing, "%s", arg);
            snprintf(reply, sizeof reply, "ok");
        } else if (strcmp(word, "noreplace") == 0 && arg[0]) {
            noreplace = atoi(arg);
            snprintf(reply, sizeof reply, "ok");
        } else if (strcmp(word, "heal") == 0) {
            failing[0] = 0;
            snprintf(reply, sizeof reply, "ok");
        } else if (strcmp(word, "count") == 0) {
            snprintf(reply, sizeof reply, "ok %lu", served);
        } else if (strcmp(word, "quit") == 0) {
            pthread_mutex_unlock(&gate_mutex);
            answer("ok");
            leave();
        } else {
            snprintf(reply, sizeof reply, "error unknown command: %s", word);
        }
        pthread_mutex_unlock(&gate_mutex);
        answer(reply);
    }
    leave();
    return NULL;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s BACKING MOUNTPOINT\n", argv[0]);
        return 2;
    }
    if (!realpath(argv[1], backing)) {
        answer("error backing folder not found");
        return 1;
    }
    char* fargv[] = {argv[0], "-o", "fsname=zsv_testfs,default_permissions", NULL};
    struct fuse_args args = FUSE_ARGS_INIT(3, fargv);
    fs = fuse_new(&args, &ops, sizeof ops, NULL);
    if (!fs) {
        answer("error fuse_new failed");
        return 1;
    }
    if (fuse_mount(fs, argv[2]) != 0) {
        answer("error mount failed");
        return 1;
    }
    pthread_t t;
    pthread_create(&t, NULL, control, NULL);
    answer("ready");
    struct fuse_loop_config* config = fuse_loop_cfg_create();
    fuse_loop_cfg_set_max_threads(config, 64);
    fuse_loop_cfg_set_idle_threads(config, 16);
    const int r = fuse_loop_mt(fs, config);
    fuse_loop_cfg_destroy(config);
    fuse_unmount(fs);
    fuse_destroy(fs);
    return r ? 1 : 0;
}
