/* The first and only process of the test machines that scripts/avx512_bochs.sh
 * boots under bochs. It mounts /proc (the tests find their libraries through
 * /proc/self/exe), makes a /tmp in the RAM disk (no file system is mounted
 * over it: the programs sit in the RAM disk at their host paths, which may be
 * under /tmp), runs each line of /jobs in turn and powers the machine off. A line of /jobs is
 *     NAME<TAB>PROGRAM ARG...
 * (arguments split at spaces); each job's output goes to the console, the
 * serial port, between the lines
 *     PXBOCHS BEGIN NAME
 *     PXBOCHS END NAME exit N      (or: signal N)
 * that the script reads. A job runs in its program's directory, with the
 * environment the kernel gave this process. Linked statically. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#define MAX_ARGS 64

extern char **environ;

static void run_job(char *line) {
  char *tab = strchr(line, '\t');
  if (tab == NULL) {
    printf("PXBOCHS BAD LINE %s\n", line);
    return;
  }
  *tab = '\0';
  const char *name = line;
  char *argv[MAX_ARGS + 1];
  int argc = 0;
  for (char *word = strtok(tab + 1, " "); word != NULL && argc < MAX_ARGS;
       word = strtok(NULL, " "))
    argv[argc++] = word;
  argv[argc] = NULL;
  if (argc == 0) {
    printf("PXBOCHS BAD LINE %s\n", name);
    return;
  }
  printf("PXBOCHS BEGIN %s\n", name);
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    char dir[4096];
    snprintf(dir, sizeof dir, "%s", argv[0]);
    char *slash = strrchr(dir, '/');
    if (slash != NULL && slash != dir) {
      *slash = '\0';
      if (chdir(dir) != 0) perror("chdir");
    }
    execve(argv[0], argv, environ);
    perror("execve");
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) {
    printf("\nPXBOCHS END %s error %d\n", name, errno);
  } else if (WIFEXITED(status)) {
    printf("\nPXBOCHS END %s exit %d\n", name, WEXITSTATUS(status));
  } else {
    printf("\nPXBOCHS END %s signal %d\n", name, WIFSIGNALED(status) ? WTERMSIG(status) : -1);
  }
  fflush(stdout);
}

int main(void) {
  mkdir("/proc", 0755);
  if (mount("proc", "/proc", "proc", 0, NULL) != 0) perror("mount /proc");
  mkdir("/tmp", 01777);
  chmod("/tmp", 01777);
  setenv("TMPDIR", "/tmp", 1);
  FILE *jobs = fopen("/jobs", "r");
  if (jobs == NULL) {
    perror("/jobs");
  } else {
    char line[8192];
    while (fgets(line, sizeof line, jobs) != NULL) {
      line[strcspn(line, "\r\n")] = '\0';
      if (line[0] != '\0') run_job(line);
    }
    fclose(jobs);
  }
  printf("PXBOCHS DONE\n");
  fflush(stdout);
  /* The console's output is still on its way through the serial port's
     buffer: powering off now would cut it short. */
  tcdrain(STDOUT_FILENO);
  sleep(1);
  sync();
  reboot(RB_POWER_OFF);
  for (;;) pause();
}
