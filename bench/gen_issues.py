#!/usr/bin/env python3
"""Writes a forge-style issue list answer (about 1 kB per issue) to standard output."""
import json
import random
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
rng = random.Random(42)
words = ["fix", "crash", "when", "saving", "配置", "文件", "the", "parser", "<tag>", "&", "timeout",
         "über", "retry", "request", "empty", "list", "ドキュメント", "build", "fails", "on"]


def text(n):
    return " ".join(rng.choice(words) for _ in range(n))


def user(i):
    return {"id": 1000 + i, "login": f"user{i}", "name": text(2),
            "avatar_url": f"https://forge.example/avatars/{i}.png", "is_admin": i % 7 == 0}


issues = []
for i in range(1, count + 1):
    issues.append({
        "id": 5000000 + i,
        "number": str(i),
        "title": text(6),
        "body": text(40) + "\n\n" + text(25) + "\r\n- item one\n- item two\n",
        "state": rng.choice(["open", "closed", "progressing"]),
        "created_at": f"2024-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}T10:{i % 60:02d}:00+08:00",
        "updated_at": f"2025-01-{rng.randint(1, 28):02d}T08:00:00+08:00",
        "user": user(i % 300),
        "assignee": user(i % 50) if i % 3 else None,
        "labels": [{"id": j, "name": text(1), "color": "#%06x" % rng.randint(0, 0xFFFFFF)}
                   for j in range(i % 4)],
        "milestone": {"id": i % 20, "title": f"v{i % 5}.{i % 10}"} if i % 2 else None,
        "comments": rng.randint(0, 200),
        "priority": rng.randint(0, 4),
        "score": rng.random() * 100,
        "url": f"https://forge.example/api/v1/team/tool/issues/{i}",
        "html_url": f"https://forge.example/team/tool/issues/{i}",
        "pinned": i % 11 == 0,
    })

json.dump({"status": 0, "message": "", "total_count": count, "page": 1, "limit": count,
           "issues": issues}, sys.stdout, ensure_ascii=False)
