/* The machine's floors for the benchmark: the least work that any program
 * doing a mode's job has to do, written as plainly as C allows.
 *
 *   floors read DIR          list DIR, open, read and close every visible
 *                            regular file into one reused buffer
 *   floors rewrite DIR LIST  the same reading, and every file named in LIST
 *                            (one name a line) written back with the same
 *                            bytes through a temporary file and a rename
 *   floors rename DIR        list DIR and rename() every file to its name in
 *                            ASCII lower case (a file already so named, to
 *                            its own name)
 *   floors rename-capitals DIR  the same for the names with capitals only
 *   floors read-tree DIR     read, over DIR's whole tree: every visible
 *                            folder entered (no links to folders), its
 *                            files read as above
 *   floors rewrite-journal DIR LIST JOURNAL  rewrite, and before each file
 *                            is replaced, one hard link to it made in the
 *                            folder JOURNAL (on DIR's file system): what an
 *                            undo journal must do at least to keep the old
 *                            page
 *
 * Each command with "-look" added (read-look, rewrite-look, rename-look)
 * also does what a run of the program must do beyond that least work: it
 * looks at every file's attributes once (fstat of the open file; stat of a
 * name before its rename), and rename-look lists the folder again at the
 * end, as the file lists show the new names.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* buf;
static size_t cap = 1 << 20;
static int look;
static int keep = -1; /* the journal's folder, open (rewrite-journal) */

static void die(const char* what, const char* name) {
    fprintf(stderr, "floors: %s %s: %s\n", what, name, strerror(errno));
    exit(1);
}

/* Reads the whole file into buf; returns its length. */
static size_t slurp(const char* name) {
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        die("open", name);
    struct stat st;
    if (look && fstat(fd, &st) != 0)
        die("fstat", name);
    size_t used = 0;
    for (;;) {
        if (used == cap) {
            cap *= 2;
            buf = realloc(buf, cap);
            if (!buf)
                die("realloc", name);
        }
        ssize_t n = read(fd, buf + used, cap - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            die("read", name);
        }
        if (n == 0)
            break;
        used += (size_t)n;
    }
    close(fd);
    return used;
}

/* Keeps the old file under a new name in the journal's folder. */
static void keep_old(const char* name) {
    static unsigned long serial;
    char kept[32];
    snprintf(kept, sizeof kept, "%lu", serial++);
    if (linkat(AT_FDCWD, name, keep, kept, 0) != 0)
        die("link", name);
}

static void put(const char* name, size_t len) {
    static const char temp[] = ".floors-temp";
    if (keep >= 0)
        keep_old(name);
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        die("create", temp);
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, buf + done, len - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            die("write", temp);
        }
        done += (size_t)n;
    }
    if (close(fd) != 0)
        die("close", temp);
    if (rename(temp, name) != 0)
        die("rename", name);
}

static int visible_file(const struct dirent* e) {
    if (e->d_name[0] == '.')
        return 0;
    if (e->d_type == DT_REG)
        return 1;
    if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
        return 0;
    struct stat st;
    return stat(e->d_name, &st) == 0 && S_ISREG(st.st_mode);
}

/* The visible regular files of the tree at path (relative to the current
   folder), as paths, appended to *names. */
static void collect_tree(const char* path, char*** names, size_t* count, size_t* capn) {
    DIR* d = opendir(path);
    if (!d)
        die("opendir", path);
    struct dirent* e;
    char sub[4096];
    while ((e = readdir(d)) != NULL) {
        if (e->d_name[0] == '.')
            continue;
        unsigned char type = e->d_type;
        struct stat st;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            if (fstatat(dirfd(d), e->d_name, &st, type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) && e->d_type != DT_LNK ? DT_DIR : 0;
        }
        if (type != DT_REG && type != DT_DIR)
            continue;
        snprintf(sub, sizeof sub, "%s/%s", path, e->d_name);
        if (type == DT_DIR) {
            collect_tree(sub, names, count, capn);
            continue;
        }
        if (*count == *capn)
            *names = realloc(*names, (*capn *= 2) * sizeof **names);
        (*names)[(*count)++] = strdup(sub);
    }
    closedir(d);
}

static int by_name(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

int main(int argc, char** argv) {
    if (argc < 3 || (strncmp(argv[1], "rewrite", 7) == 0 && argc < 4) ||
        (strncmp(argv[1], "rewrite-journal", 15) == 0 && argc < 5)) {
        fprintf(stderr,
                "usage: floors read|read-tree|rename|rename-capitals[-look] DIR, floors rewrite[-look] DIR "
                "LIST, floors rewrite-journal[-look] DIR LIST JOURNAL\n");
        return 2;
    }
    char cmd[64];
    snprintf(cmd, sizeof cmd, "%s", argv[1]);
    size_t cmdlen = strlen(cmd);
    if (cmdlen > 5 && strcmp(cmd + cmdlen - 5, "-look") == 0) {
        look = 1;
        cmd[cmdlen - 5] = 0;
    }
    if (strcmp(cmd, "rewrite-journal") == 0) {
        /* A fresh folder of its own, as a journal's run folder would be. */
        if (mkdir(argv[4], 0700) != 0 && errno != EEXIST)
            die("mkdir", argv[4]);
        keep = open(argv[4], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (keep < 0)
            die("open", argv[4]);
        cmd[7] = 0;
    }
    int tree = 0;
    if (strcmp(cmd, "read-tree") == 0) {
        tree = 1;
        cmd[4] = 0;
    }
    /* The list is read before leaving the caller's folder. */
    char** wanted = NULL;
    size_t nwanted = 0;
    if (strcmp(cmd, "rewrite") == 0) {
        FILE* f = fopen(argv[3], "r");
        if (!f)
            die("open", argv[3]);
        size_t capw = 1024;
        wanted = malloc(capw * sizeof *wanted);
        char* line = NULL;
        size_t linecap = 0;
        ssize_t n;
        while ((n = getline(&line, &linecap, f)) > 0) {
            if (line[n - 1] == '\n')
                line[--n] = 0;
            if (n == 0)
                continue;
            if (nwanted == capw)
                wanted = realloc(wanted, (capw *= 2) * sizeof *wanted);
            wanted[nwanted++] = strdup(line);
        }
        fclose(f);
        qsort(wanted, nwanted, sizeof *wanted, by_name);
    }
    if (chdir(argv[2]) != 0)
        die("chdir", argv[2]);
    buf = malloc(cap);
    size_t capn = 1024, count = 0;
    char** names = malloc(capn * sizeof *names);
    DIR* d = tree ? NULL : opendir(".");
    if (tree)
        collect_tree(".", &names, &count, &capn);
    else if (!d)
        die("opendir", argv[2]);
    /* Names first, then the work: renaming or replacing files while the
       folder is being read could show an entry twice. */
    struct dirent* e;
    while (d && (e = readdir(d)) != NULL) {
        if (!visible_file(e))
            continue;
        if (count == capn)
            names = realloc(names, (capn *= 2) * sizeof *names);
        names[count++] = strdup(e->d_name);
    }
    if (d)
        closedir(d);
    unsigned long long bytes = 0;
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        const char* name = names[i];
        if (strncmp(cmd, "rename", 6) == 0) {
            char lower[4096];
            size_t n = strlen(name);
            int capital = 0;
            if (n >= sizeof lower)
                continue;
            for (size_t k = 0; k <= n; ++k) {
                char c = name[k];
                if (c >= 'A' && c <= 'Z') {
                    c = (char)(c - 'A' + 'a');
                    capital = 1;
                }
                lower[k] = c;
            }
            /* "rename": every file, also to its own name (one call per file
               that the run goes over); "rename-capitals": only the names
               that change. */
            struct stat st;
            if (look && stat(name, &st) != 0)
                die("stat", name);
            if (capital || strcmp(cmd, "rename") == 0) {
                if (rename(name, lower) != 0)
                    die("rename", name);
            }
            written += capital;
            continue;
        }
        size_t len = slurp(name);
        bytes += len;
        if (wanted && bsearch(&name, wanted, nwanted, sizeof *wanted, by_name)) {
            put(name, len);
            ++written;
        }
    }
    if (look && strncmp(cmd, "rename", 6) == 0) {
        size_t again = 0;
        d = opendir(".");
        if (!d)
            die("opendir", argv[2]);
        while ((e = readdir(d)) != NULL)
            again += visible_file(e);
        closedir(d);
        if (again != count)
            fprintf(stderr, "floors: %zu files before, %zu after\n", count, again);
    }
    printf("%zu files, %llu bytes read, %zu written or renamed\n", count, bytes, written);
    return 0;
}
