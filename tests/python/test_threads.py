"""Several threads reading one archive at once; a writer shared by threads."""

from __future__ import annotations

import random
import threading

import pytest

import arkwell

MEMBERS = {f"d{i % 4}/m{i}.txt": (b"%d " % i) * (i * 97 % 5000 + 1) for i in range(64)}


def run_threads(count: int, work) -> None:
    failures: list[BaseException] = []
    start = threading.Barrier(count)

    def body(number: int) -> None:
        try:
            start.wait()
            work(number)
        except BaseException as error:  # handed to the main thread
            failures.append(error)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        raise failures[0]


@pytest.fixture
def archive_path(tmp_path):
    path = tmp_path / "shared.apk"
    with arkwell.create(path) as writer:
        for name, data in MEMBERS.items():
            writer.writestr(name, data)
    return path


def test_threads_read_one_archive_at_once(archive_path):
    with arkwell.open(archive_path) as archive:
        names = list(MEMBERS)

        def work(number: int) -> None:
            rng = random.Random(number)
            for _ in range(200):
                name = rng.choice(names)
                data = MEMBERS[name]
                if rng.random() < 0.5:
                    assert archive.read(name) == data
                else:
                    with archive.open(name) as file:
                        at = rng.randrange(len(data))
                        file.seek(at)
                        assert file.read(300) == data[at : at + 300]
                assert archive.getinfo(name).size == len(data)

        run_threads(8, work)
        assert archive.test() == []


def test_extraction_waits_for_the_reads_and_they_for_it(archive_path, tmp_path):
    # The library reads one reader on several threads at once but extracts
    # alone: extractions on some threads, reads on the others.
    with arkwell.open(archive_path) as archive:
        names = list(MEMBERS)
        member = archive.open(names[0])  # an open member file holds no call

        def work(number: int) -> None:
            rng = random.Random(number)
            for i in range(20):
                if number % 2:
                    archive.extractall(tmp_path / f"out-{number}-{i}", threads=2)
                    archive.extract(names[i], tmp_path / f"one-{number}-{i}")
                else:
                    name = rng.choice(names)
                    assert archive.read(name) == MEMBERS[name]

        run_threads(6, work)
        assert member.read() == MEMBERS[names[0]]
        member.close()
    for number in [1, 3, 5]:
        out = tmp_path / f"out-{number}-19"
        assert {name: (out / name).read_bytes() for name in MEMBERS} == MEMBERS


def test_threads_share_one_writer(tmp_path):
    path = tmp_path / "written.apk"
    with arkwell.create(path) as writer:
        def work(number: int) -> None:
            for name, data in list(MEMBERS.items())[number::8]:
                writer.writestr(name, data)

        run_threads(8, work)
    with arkwell.open(path) as archive:
        assert {info.name: archive.read(info) for info in archive} == MEMBERS


def test_closing_while_threads_read_never_frees_under_them(archive_path):
    # Each thread reads until the archive refuses it; the reader goes only
    # once the last call in flight is done.
    for _ in range(5):
        archive = arkwell.open(archive_path)
        names = list(MEMBERS)

        def work(number: int) -> None:
            if number == 0:
                archive.close()
                return
            for i in range(10_000):
                try:
                    assert archive.read(names[i % len(names)]) == MEMBERS[names[i % len(names)]]
                except ValueError:
                    return

        run_threads(4, work)
        assert archive.closed
