#!/usr/bin/python3
"""The workbench page's help beside the text, in headless Chromium: the
suggestions of the open entry (from the table's own translations and a --tm
memory) shown with score and origin and accepted with Alt+1 and a click; the
filter by kind of problem; replace over the filtered entries, previewed,
applied and undone as one step; the concordance; the page at 1000 and 1366
pixels checked by the rects of what must show. Then the stall: a table of
20,000 empty translations with a group of entries sharing one source, where
typing in an empty entry and saving complete and are right.

Every wait is for the state the next step needs, bounded only by WAIT.

Usage: browser_assist_test.py --quillkit PATH [--screenshots DIR]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stf_tables import make_tables, read_stf, write_stf  # noqa: E402
from browser_test import Steps, browser, check, failures, painted, wait  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select  # noqa: E402

MEMORY = """<?xml version="1.0" encoding="UTF-8"?>
<tmx version="1.4"><header srclang="en"/><body>
<tu tuid="mem-door"><tuv xml:lang="en"><seg>Open the door</seg></tuv><tuv xml:lang="ja"><seg>ドアを開ける</seg></tuv></tu>
</body></tmx>
"""


def start_server(quillkit, table, source, memory=None):
    command = [quillkit, "serve", table, "--no-open", "--source", source] + (["--tm", memory] if memory else [])
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    while True:  # until the address, or the end of its output
        line = process.stdout.readline()
        if not line:
            break
        found = re.search(r"http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+", line)
        if found:
            return process, found.group(0)
    process.kill()
    raise SystemExit("quillkit serve printed no address: " + process.stderr.read())


def open_entry(driver, pos):
    """Clicks entry pos's text: its editor, focused."""
    driver.execute_script("workbench.showEntry(arguments[0])", pos)
    driver.find_element(By.CSS_SELECTOR, '.row[data-pos="%d"] .tx' % pos).click()
    return driver.find_element(By.CSS_SELECTOR, '.row[data-pos="%d"] textarea' % pos)


def alt(driver, key):
    ActionChains(driver).key_down(Keys.ALT).send_keys(key).key_up(Keys.ALT).perform()


def save_and_wait(driver):
    driver.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "s")
    return wait(driver, "document.getElementById('status').textContent.startsWith('保存しました') && "
                        "workbench.changedCount() === 0", "the page says saved")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--screenshots", help="a folder for the pictures at 1000 and 1366 pixels")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="quillkit-browser-assist-")
    table_path, source_path = os.path.join(work, "ja.stf"), os.path.join(work, "en.stf")
    memory_path = os.path.join(work, "memory.tmx")
    with open(memory_path, "w", encoding="utf-8") as f:
        f.write(MEMORY)
    source, table = make_tables(1500)
    # The door: translated once, not yet, and a similar source translated.
    planted = {5: ("Open the door", "扉を開ける"), 6: ("Open the door", ""), 7: ("Open the red door", "赤い扉を開ける"),
               8: ("Open the gate", "門を開ける"), 30: ("Outside", "扉の外")}
    for pos, (s, t) in planted.items():
        source[pos] = (source[pos][0], source[pos][1], s)
        table[pos] = (table[pos][0], table[pos][1], t)
    write_stf(table_path, table)
    write_stf(source_path, source)

    server, address = start_server(args.quillkit, table_path, source_path, memory_path)
    driver = browser()
    steps = Steps()
    expected = list(table)

    def load():
        driver.get(address)
        wait(driver, "window.workbench && workbench.loaded()", "the whole table arrives")

    def suggestions():
        area = open_entry(driver, 6)
        if not wait(driver, "workbench.suggestionsFor() === 6 && workbench.suggestionCount() === 3",
                    "the open entry's three suggestions show"):
            return
        items = driver.find_elements(By.CSS_SELECTOR, "#suggestions .suggestion")
        texts = [i.find_element(By.CSS_SELECTOR, ".t").text for i in items]
        check(texts == ["扉を開ける", "ドアを開ける", "赤い扉を開ける"], "the same source first, the memory's, the similar: %s" % texts)
        first = items[0]
        check(first.find_element(By.CSS_SELECTOR, ".score").text == "100%", "the same source scores 100%")
        origin = first.find_element(By.CSS_SELECTOR, ".from").text
        check(origin == "項目 %d %s" % (table[5][0], table[5][1].decode()), "its origin is the entry: " + origin)
        origin = items[1].find_element(By.CSS_SELECTOR, ".from").text
        check("メモリー" in origin and "memory.tmx" in origin and "mem-door" in origin, "the memory's origin: " + origin)
        score = int(items[2].find_element(By.CSS_SELECTOR, ".score").text.rstrip("%"))
        check(60 <= score < 100, "the similar source scores below 100%% (%d%%)" % score)
        # Alt+2 in the editor: the memory's translation, as typed.
        area.send_keys("x")
        alt(driver, "2")
        wait(driver, "workbench.text(6) === 'ドアを開ける' && workbench.settled()", "Alt+2 puts suggestion 2 in")
        check(area.get_attribute("value") == "ドアを開ける", "the editor shows it")
        # A click on suggestion 1 keeps the editor and puts its text in.
        items[0].click()
        wait(driver, "workbench.text(6) === '扉を開ける' && workbench.settled()", "a click puts suggestion 1 in")
        check(driver.switch_to.active_element == area, "the editor keeps the focus")
        area.send_keys(Keys.ESCAPE)
        expected[6] = (table[6][0], table[6][1], "扉を開ける")
        # What was just translated is a suggestion for its source elsewhere:
        # entry 5 now finds 6's (the same words, offered once) and the others.
        open_entry(driver, 5)
        wait(driver, "workbench.suggestionsFor() === 5 && workbench.suggestionCount() > 0", "entry 5's suggestions")
        texts = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#suggestions .suggestion .t")]
        check(texts[:1] == ["扉を開ける"], "the entry just translated is offered: %s" % texts)
        driver.switch_to.active_element.send_keys(Keys.ESCAPE)

    def kinds():
        select = Select(driver.find_element(By.ID, "kind-filter"))
        wait(driver, "document.getElementById('kind-filter').options.length > 1", "the kinds found are listed")
        options = [(o.get_attribute("value"), o.text) for o in select.options][1:]
        check(len(options) > 0, "kinds listed: %s" % options)
        kind, label = options[0]
        count = int(re.search(r"\(([\d,]+)\)$", label).group(1).replace(",", ""))
        select.select_by_value(kind)
        wait(driver, "workbench.count() === %d" % count, "the filter shows the %d entries of %s" % (count, kind))
        painted(driver)
        shown = driver.find_elements(By.CSS_SELECTOR, ".row .pr")
        # The column names the kinds (some counted as "+N" where the row is short); its title has each in full.
        check(shown and all(kind + ":" in p.get_attribute("title") for p in shown), "every row shown has a problem of that kind")
        select.select_by_value("")
        wait(driver, "workbench.count() === %d" % len(table), "all again")
        # The counts follow the translator's work: an empty entry translated is one `empty` fewer.
        labels = dict((o.get_attribute("value"), o.text) for o in select.options)
        empties = int(re.search(r"\(([\d,]+)\)$", labels["empty"]).group(1).replace(",", ""))
        pos = next(i for i, t in enumerate(expected) if t[2] == "" and i > 100)
        area = open_entry(driver, pos)
        area.send_keys("訳しました")
        area.send_keys(Keys.ESCAPE)
        expected[pos] = (expected[pos][0], expected[pos][1], "訳しました")
        wait(driver, "[...document.getElementById('kind-filter').options].some((o) => o.text === 'empty (%d)')"
             % (empties - 1), "the count of empty entries goes down by one")

    def replace():
        box = driver.find_element(By.ID, "filter")
        box.send_keys("開ける")
        shown = [i for i, (index, name, text) in enumerate(expected)
                 if "開ける" in (str(index) + "\n" + name.decode() + "\n" + text).lower()]
        wait(driver, "workbench.count() === %d" % len(shown), "the filter shows %d entries" % len(shown))
        driver.find_element(By.ID, "tab-replace").click()
        # Ctrl+Z in the panel's box is the box's own: no translation changes.
        depth = driver.execute_script("return workbench.undoDepth()")
        find = driver.find_element(By.ID, "replace-find")
        find.send_keys("x")
        find.send_keys(Keys.CONTROL, "z")
        painted(driver)
        check(driver.execute_script("return workbench.undoDepth()") == depth and
              driver.execute_script("return workbench.text(6)") == expected[6][2],
              "Ctrl+Z in the find box undoes no edit of the session")
        find.send_keys(Keys.CONTROL, "a")
        find.send_keys(Keys.DELETE)
        driver.find_element(By.ID, "replace-find").send_keys("扉")
        driver.find_element(By.ID, "replace-with").send_keys("戸")
        driver.find_element(By.ID, "replace-preview").click()
        changing = [i for i in shown if "扉" in expected[i][2]]
        wait(driver, "document.querySelectorAll('#replace-changes .change').length === %d" % len(changing),
             "the preview lists the %d changes" % len(changing))
        rows = driver.find_elements(By.CSS_SELECTOR, "#replace-changes .change")
        check([int(r.get_attribute("data-pos")) for r in rows] == changing, "only the filtered entries change")
        before = rows[0].find_elements(By.CSS_SELECTOR, ".t")
        check([b.text for b in before] == [expected[changing[0]][2], expected[changing[0]][2].replace("扉", "戸")],
              "each change shows before and after")
        check(driver.execute_script("return workbench.text(30)") == "扉の外", "nothing is changed by the preview")
        if args.screenshots:
            os.makedirs(args.screenshots, exist_ok=True)
            driver.save_screenshot(os.path.join(args.screenshots, "workbench-replace.png"))
        depth = driver.execute_script("return workbench.undoDepth()")
        driver.find_element(By.ID, "replace-apply").click()
        after = " && ".join("workbench.text(%d) === %r" % (i, expected[i][2].replace("扉", "戸")) for i in changing)
        wait(driver, after + " && workbench.settled()", "the replace is applied")
        check(driver.execute_script("return workbench.text(30)") == "扉の外", "an entry the filter hides is not replaced")
        check(driver.execute_script("return workbench.undoDepth()") == depth + 1, "the replace is one step of undo")
        # One undo takes every change back.
        driver.find_element(By.ID, "undo").click()
        back = " && ".join("workbench.text(%d) === %r" % (i, expected[i][2]) for i in changing)
        wait(driver, back + " && workbench.settled()", "one undo restores every replaced entry")
        check(driver.execute_script("return workbench.undoDepth()") == depth, "the step is undone")
        # Redone, then undone again, by the keyboard.
        driver.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "y")
        wait(driver, after + " && workbench.settled()", "redo makes the replace again")
        driver.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "z")
        wait(driver, back + " && workbench.settled()", "and undo takes it back")
        # Regular expression, case: "Open" with a capital, in the sources only, is listed but never replaced.
        driver.find_element(By.ID, "replace-find").clear()
        driver.find_element(By.ID, "replace-find").send_keys("^(.)を")
        driver.find_element(By.ID, "replace-with").clear()
        driver.find_element(By.ID, "replace-with").send_keys("$1が")
        driver.find_element(By.ID, "replace-regex").click()
        driver.find_element(By.ID, "replace-preview").click()
        regex_changes = [i for i in shown if re.search(r"(?m)^(.)を", expected[i][2])]
        wait(driver, "document.querySelectorAll('#replace-changes .change').length === %d" % len(regex_changes),
             "a regular expression's preview (%d)" % len(regex_changes))
        afters = [r.find_elements(By.CSS_SELECTOR, ".t")[1].text
                  for r in driver.find_elements(By.CSS_SELECTOR, "#replace-changes .change")]
        check(afters == [re.sub(r"(?m)^(.)を", r"\1が", expected[i][2]) for i in regex_changes],
              "its groups are replaced: %s" % afters[:3])
        driver.find_element(By.ID, "replace-regex").click()
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(Keys.DELETE)
        wait(driver, "workbench.count() === %d" % len(table), "all again")

    def concordance():
        driver.find_element(By.ID, "tab-concordance").click()
        phrase = driver.find_element(By.ID, "concordance-phrase")
        phrase.send_keys("DOOR", Keys.ENTER)
        wait(driver, "document.querySelectorAll('#concordance-hits .hit').length === 4",
             "the phrase is found in three entries and the memory")
        hits = driver.find_elements(By.CSS_SELECTOR, "#concordance-hits .hit")
        marks = [m.text for h in hits for m in h.find_elements(By.TAG_NAME, "mark")]
        check(marks == ["door"] * 4, "each hit marked as written: %s" % marks)
        check("メモリー" in hits[-1].text, "the memory's unit last")
        phrase.clear()
        phrase.send_keys("扉", Keys.ENTER)
        wait(driver, "document.querySelectorAll('#concordance-hits .hit').length === 4", "and in translations")
        driver.find_element(By.ID, "tab-suggestions").click()

    def layout():
        # The open tab pressed again folds the panel, and the editing pane beside it takes the room.
        pane_width = driver.execute_script("return document.getElementById('pane').clientWidth")
        driver.find_element(By.ID, "tab-suggestions").click()
        wait(driver, "document.getElementById('suggestions').hidden && "
                     "document.getElementById('pane').clientWidth > %d" % (pane_width + 50), "the panel folds")
        driver.find_element(By.ID, "tab-suggestions").click()
        wait(driver, "!document.getElementById('suggestions').hidden", "and opens again")
        open_entry(driver, 6)
        wait(driver, "workbench.suggestionsFor() === 6 && workbench.suggestionCount() === 3", "suggestions shown")
        for width in (1000, 1366):
            driver.set_window_size(width, 800)
            painted(driver)
            facts = driver.execute_script("""
                const rect = (e) => e.getBoundingClientRect();
                const assist = rect(document.getElementById('assist'));
                const items = [...document.querySelectorAll('#suggestions .suggestion')];
                return {
                  overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
                  assistHeight: assist.height, assistBottom: assist.bottom, windowHeight: innerHeight,
                  widths: items.map((e) => rect(e).width),
                  clipped: items.filter((e) => [...e.children].some((c) => c.scrollWidth > c.clientWidth + 1)).length,
                  tabs: [...document.querySelectorAll('#assist nav button')].map((b) => rect(b).width),
                };""")
            check(facts["overflow"] <= 0, "%d px: no horizontal overflow (%s)" % (width, facts["overflow"]))
            check(facts["assistHeight"] >= 80 and facts["assistBottom"] <= facts["windowHeight"] + 1,
                  "%d px: the panel shows whole (%s)" % (width, facts))
            # Beside the editing pane: two fifths of the width.
            check(all(w > width * 0.3 for w in facts["widths"]), "%d px: the suggestions are wide: %s" % (width, facts["widths"]))
            check(facts["clipped"] == 0, "%d px: no suggestion's text is clipped" % width)
            check(all(w >= 40 for w in facts["tabs"]), "%d px: the tabs are of a size to press" % width)
            if args.screenshots:
                os.makedirs(args.screenshots, exist_ok=True)
                driver.save_screenshot(os.path.join(args.screenshots, "workbench-assist-%d.png" % width))
        driver.switch_to.active_element.send_keys(Keys.ESCAPE)
        driver.set_window_size(1280, 720)

    def save():
        if not save_and_wait(driver):
            return
        check(read_stf(table_path) == expected, "the file holds the accepted suggestion, the replace undone")

    def stall():
        # 20,000 empty translations; 2,000 of them share one source.
        big_table, big_source = os.path.join(work, "big.stf"), os.path.join(work, "big.en.stf")
        src, tr = [], []
        for i in range(20000):
            name = ("line_%05d" % i).encode()
            s = "Press the button to continue" if i % 10 == 3 else "Line %d of the story" % i
            src.append((5000 + i, name, s))
            tr.append((5000 + i, name, ""))
        write_stf(big_source, src)
        write_stf(big_table, tr)
        process, big_address = start_server(args.quillkit, big_table, big_source)
        try:
            driver.get(big_address)
            if not wait(driver, "window.workbench && workbench.loaded()", "the 20,000 entries arrive"):
                return
            area = open_entry(driver, 13)
            area.send_keys("ボタンを押して続ける")
            wait(driver, "workbench.text(13) === 'ボタンを押して続ける' && workbench.settled()",
                 "typing in an empty entry of the group is taken")
            area.send_keys(Keys.ESCAPE)
            # Another of the group is offered what was just typed.
            open_entry(driver, 23)
            wait(driver, "workbench.suggestionsFor() === 23 && workbench.suggestionCount() === 1",
                 "the group's other entries are offered it")
            alt(driver, "1")
            wait(driver, "workbench.text(23) === 'ボタンを押して続ける' && workbench.settled()", "accepted")
            driver.switch_to.active_element.send_keys(Keys.ESCAPE)
            if not save_and_wait(driver):
                return
            want = list(tr)
            for pos in (13, 23):
                want[pos] = (tr[pos][0], tr[pos][1], "ボタンを押して続ける")
            check(read_stf(big_table) == want, "the saved table holds the two texts and every other entry empty")
        finally:
            process.kill()
            process.wait()

    try:
        steps.run("load", load)
        steps.run("suggestions", suggestions, needs=["load"])
        steps.run("kinds", kinds, needs=["load"])
        steps.run("replace", replace, needs=["load"])
        steps.run("concordance", concordance, needs=["load"])
        steps.run("layout", layout, needs=["suggestions"])
        steps.run("save", save, needs=["suggestions", "replace"])
        steps.run("stall", stall)
    finally:
        driver.quit()
        if server.poll() is None:
            server.kill()
    print("browser assist test: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
