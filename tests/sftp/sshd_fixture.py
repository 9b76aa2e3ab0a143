"""Debian's sshd on loopback for the ctypes tests: a host key and a
configuration of the test's own in a work directory, the lvtest account
logging in by password, keyboard-interactive (PAM) or the keys the test
writes to WORK/authorized_keys."""
import os
import shutil
import socket
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_sshd(work):
    """(process, port) of an sshd serving until the process is killed."""
    subprocess.run(["ssh-keygen", "-q", "-N", "", "-t", "ed25519", "-f", f"{work}/h"], check=True)
    subprocess.run(["sh", os.path.join(HERE, "..", "data", "support", "test_account.sh")], check=True)
    os.makedirs("/run/sshd", exist_ok=True)
    port = free_port()
    with open(f"{work}/sshd_config", "w") as f:
        f.write(f"Port {port}\nListenAddress 127.0.0.1\nHostKey {work}/h\nPidFile {work}/pid\n"
                f"AuthorizedKeysFile {work}/authorized_keys\nStrictModes no\nPasswordAuthentication yes\n"
                "KbdInteractiveAuthentication yes\nUsePAM yes\nSubsystem sftp internal-sftp\n")
    # Its own PID namespace: the per-connection children go with it.
    proc = subprocess.Popen(["unshare", "--fork", "--pid", "--kill-child", "/usr/sbin/sshd", "-D", "-e", "-f",
                             f"{work}/sshd_config"], stderr=subprocess.DEVNULL)
    for _ in range(600):
        with socket.socket() as s:
            if s.connect_ex(("127.0.0.1", port)) == 0:
                return proc, port
        time.sleep(0.05)
    return proc, port


def stop_sshd(proc, *dirs):
    """Ends the sshd of start_sshd and removes the test's directories."""
    proc.kill()
    proc.wait()
    for d in dirs:
        shutil.rmtree(d, ignore_errors=True)
