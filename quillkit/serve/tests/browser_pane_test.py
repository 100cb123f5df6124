#!/usr/bin/python3
"""The workbench's editing pane, its keys and its figures in headless
Chromium, on a small table made here: Tab then Enter confirms no other entry;
Ctrl+Enter confirms and moves on; undo takes a confirmation back; an entry is
marked for review again, and a typed change keeps the mark until confirmed;
keys during an input method's composition are its own; the pane shows a
40-line source and translation whole, the old source's difference, the
limits and the notes; placeholders and the source go in by key; the figures
follow edits and marks; a mark made on another page shows. Screenshots at 1000 and 1366 pixels, checked by the
rectangles of what must show.

Every wait is for the state the next step needs, bounded only by WAIT.

Usage: browser_pane_test.py --quillkit PATH --screenshots DIR
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import Steps, WAIT, browser, check, failures, painted, wait  # noqa: E402
from stf_tables import read_stf, write_stf  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

LONG_SOURCE = "\r\n".join("Line %d of the long source text" % (k + 1) for k in range(40))
LONG_TEXT = "\r\n".join("長い訳文の %d 行目" % (k + 1) for k in range(40))

# position: (name, source, old source or None (new), translation)
SPECIAL = {
    5: (b"ui_plain_a", "Plain", "Plain", "ふつう"),
    6: (b"ui_door", "Open the big door", "Open the door", "扉を開ける"),  # source changed since OLD
    7: (b"ui_plain_b", "Next one", "Next one", "次のもの"),
    8: (b"ui_again", "Again", "Again", "もう一度"),
    9: (b"ui_compose", "Compose", "Compose", "作文"),
    30: (b"ui_long", LONG_SOURCE, LONG_SOURCE, LONG_TEXT),
    11: (b"ui_limit_title", "Title", "Title", "とても長い題名の訳文です"),  # over the project file's limit
    12: (b"ui_pieces", "Hello %s, you have {0} <b>gold</b>", "Hello %s, you have {0} <b>gold</b>", ""),
    13: (b"ui_copy", "Copy me", "Copy me", ""),
    14: (b"ui_noted", "Noted", "Noted", "メモ付き"),
    15: (b"ui_window", "Close the window", "Close the door", "窓を閉める"),  # source changed since OLD
    # source changed since OLD, and a translation with several problems beside its review button
    17: (b"ui_many", "Save 3 games now.", "Save the game.", " セーブ  12 (ゲーム "),
}


def start_server(quillkit, table, source, more):
    command = [quillkit, "serve", table, "--no-open", "--source", source] + more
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


def make_tables(count=40):
    source, old, table = [], [], []
    for i in range(count):
        name, s, o, t = SPECIAL.get(i, (("ui_entry_%03d" % i).encode(), "Entry %d" % i, "Entry %d" % i,
                                        "項目 %d" % i))
        index = 1000 + i
        source.append((index, name, s))
        if o is not None:
            old.append((index, name, o))
        table.append((index, name, t))
    return source, old, table


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quillkit", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    os.makedirs(args.screenshots, exist_ok=True)

    work = tempfile.mkdtemp(prefix="quillkit-pane-")
    table_path = os.path.join(work, "ja.stf")
    source_path, old_path = os.path.join(work, "en.stf"), os.path.join(work, "en-old.stf")
    source, old, table = make_tables()
    write_stf(table_path, table)
    write_stf(source_path, source)
    write_stf(old_path, old)
    with open(os.path.join(work, "quillkit.ini"), "w", encoding="utf-8") as f:
        f.write("[ui_limit_*]\nmax-chars = 8\n")
    with open(table_path + ".review", "w", encoding="utf-8") as f:
        f.write("# quillkit review 2\nnote\t1014\tui_noted\tボタンの中に収める\\n短く\n"
                "comment\t1014\tui_noted\tShown on the title screen\n")

    server, address = start_server(args.quillkit, table_path, source_path, ["--old", old_path])

    driver = browser()
    steps = Steps()

    def review_file_becomes(test, what):
        deadline = time.time() + WAIT
        while not test(review_file()) and time.time() < deadline:
            time.sleep(0.05)
        check(test(review_file()), what)

    def review_file():
        try:
            with open(table_path + ".review", encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def keys(*sequence):
        """Presses a chord: modifiers down, the key, modifiers up."""
        chain = ActionChains(driver)
        *mods, key = sequence
        for m in mods:
            chain.key_down(m)
        chain.send_keys(key)
        for m in reversed(mods):
            chain.key_up(m)
        chain.perform()

    def open_editor(pos):
        driver.execute_script("workbench.showEntry(arguments[0])", pos)
        driver.find_element(By.CSS_SELECTOR, '.row[data-pos="%d"] .tx' % pos).click()
        return driver.find_element(By.CSS_SELECTOR, '.row[data-pos="%d"] textarea' % pos)

    def editing_pos():
        return driver.execute_script(
            "const a = document.activeElement; return a && a.tagName === 'TEXTAREA' && a.closest('.row') ?"
            " Number(a.closest('.row').dataset.pos) : -1;")

    def load():
        driver.get(address)
        wait(driver, "window.workbench && workbench.loaded()", "the page loads")
        check(driver.execute_script("return workbench.needsReview(6)"), "the entry whose source changed needs review")
        check("項目: 翻訳済み" in driver.execute_script("return workbench.figures()"), "the figures are shown")

    def tab_then_enter():
        # Entry 6, which needs review, follows entry 5.
        area = open_editor(5)
        area.send_keys(Keys.TAB)
        focused = driver.execute_script(
            "const a = document.activeElement; return [a.tagName, a.id, a.closest('.row') ? a.closest('.row').dataset.pos : null];")
        check(focused[2] is None, "Tab from the editor lands on no row's button: %r" % (focused,))
        ActionChains(driver).send_keys(Keys.ENTER).perform()
        painted(driver)
        wait(driver, "workbench.marksSettled()", "no mark on its way")
        check(driver.execute_script("return workbench.needsReview(6)"), "Enter after Tab confirmed no other entry")
        check("ui_door" not in review_file(), "the review file holds nothing of entry 6")
        # Whatever Enter did, it did to entry 5, the open one: take it back.
        if driver.execute_script("return workbench.needsReview(5)"):
            driver.find_element(By.TAG_NAME, "body").click()
            keys(Keys.CONTROL, "z")
            wait(driver, "!workbench.needsReview(5)", "undo takes the mark of entry 5 back")

    def ctrl_enter():
        open_editor(6)
        keys(Keys.CONTROL, Keys.ENTER)
        wait(driver, "!workbench.needsReview(6)", "Ctrl+Enter confirms the entry")
        wait(driver, "workbench.openPos() === 7", "and opens the next")
        check(editing_pos() == 7, "with its editor (%d)" % editing_pos())
        review_file_becomes(lambda r: "reviewed\t1006\tui_door\tOpen the big door" in r,
                            "the confirmation is in the review file")

    def undo_confirm():
        keys(Keys.CONTROL, "z")
        wait(driver, "workbench.needsReview(6)", "Ctrl+Z takes the confirmation back")
        review_file_becomes(lambda r: "ui_door" not in r, "the review file is as before the confirmation")
        keys(Keys.CONTROL, "y")
        wait(driver, "!workbench.needsReview(6)", "Ctrl+Y confirms it again")

    def mark_again():
        open_editor(8)
        keys(Keys.ALT, "m")
        wait(driver, "workbench.needsReview(8)", "Alt+M marks the entry for review again")
        check(editing_pos() == 8, "the editor stays open")
        review_file_becomes(lambda r: "needs-review\t1008\tui_again\tAgain" in r, "the mark is in the review file")
        # A typed change keeps the mark; only a confirmation clears it.
        area = driver.find_element(By.CSS_SELECTOR, '.row[data-pos="8"] textarea')
        area.send_keys(Keys.END, "です")
        wait(driver, "workbench.settled() && workbench.text(8) === 'もう一度です'", "the typed change is sent")
        check(driver.execute_script("return workbench.needsReview(8)"), "a typed change keeps needs-review")
        keys(Keys.CONTROL, Keys.ENTER)
        wait(driver, "!workbench.needsReview(8)", "confirmed, the mark goes")

    def composition():
        area = open_editor(9)
        for key, ctrl in (("Enter", True), ("Escape", False), ("Enter", False)):
            driver.execute_script(
                "arguments[0].dispatchEvent(new KeyboardEvent('keydown', {key: arguments[1], ctrlKey: arguments[2],"
                " isComposing: true, bubbles: true, cancelable: true}));", area, key, ctrl)
        painted(driver)
        check(editing_pos() == 9, "Ctrl+Enter, Escape and Enter during composition leave the editor open")
        check(driver.execute_script("return workbench.openPos()") == 9, "and move nowhere")
        check(driver.execute_script("return workbench.text(9)") == "作文", "and change no text")
        # keyCode 229: a key the input method is processing.
        driver.execute_script(
            "const e = new KeyboardEvent('keydown', {key: 'Escape', bubbles: true, cancelable: true});"
            "Object.defineProperty(e, 'keyCode', {get: () => 229}); arguments[0].dispatchEvent(e);", area)
        check(editing_pos() == 9, "Escape with keyCode 229 is the input method's")
        # Alt with a key that types a character (macOS's Option+C is "ç") is the text's, not the page's.
        taken = driver.execute_script(
            "const e = new KeyboardEvent('keydown', {key: 'ç', code: 'KeyC', altKey: true, bubbles: true, cancelable: true});"
            "arguments[0].dispatchEvent(e); return e.defaultPrevented;", area)
        check(not taken and driver.execute_script("return workbench.text(9)") == "作文",
              "an Alt key that types a character is left to the text")
        # The same key without composition is the page's.
        driver.execute_script(
            "arguments[0].dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true, cancelable: true}));",
            area)
        wait(driver, "document.activeElement.tagName !== 'TEXTAREA'", "Escape without composition ends the edit")

    def long_texts():
        area = open_editor(30)
        wait(driver, "workbench.detailShown()", "the pane shows entry 30")
        painted(driver)
        shown = driver.execute_script("return document.getElementById('pane-source').innerText")
        check(shown.count("\n") >= 39 and "Line 40 of the long source text" in shown, "the pane shows the 40-line source")
        clip = driver.execute_script(
            "const s = document.getElementById('pane-source'); return [s.scrollHeight, s.clientHeight];")
        check(clip[0] <= clip[1] + 1, "the source is not clipped in the pane: %r" % (clip,))
        sizes = driver.execute_script(
            "const a = arguments[0], r = a.closest('.row');"
            "return [a.scrollHeight, a.clientHeight, r.getBoundingClientRect().height, a.getBoundingClientRect().height];", area)
        check(sizes[0] <= sizes[1] + 1 and sizes[1] >= 40 * 20, "the editor shows all 40 lines: %r" % (sizes,))
        check(sizes[2] >= sizes[3], "its row holds it whole: %r" % (sizes,))
        area.send_keys(Keys.CONTROL, Keys.END)
        area.send_keys(Keys.ENTER, "四十一行目")
        painted(driver)
        grown = driver.execute_script("return [arguments[0].scrollHeight, arguments[0].clientHeight]", area)
        check(grown[0] <= grown[1] + 1 and grown[1] >= 41 * 20, "it grows with a line typed: %r" % (grown,))
        wait(driver, "workbench.settled()", "the edit is sent")
        keys(Keys.CONTROL, "z")
        wait(driver, "workbench.text(30) === %r" % LONG_TEXT, "and is undone")

    def old_source_and_limits():
        driver.execute_script("workbench.showEntry(15)")
        driver.find_element(By.CSS_SELECTOR, '.row[data-pos="15"] .nm').click()
        wait(driver, "workbench.openPos() === 15 && workbench.detailShown()", "entry 15 open in the pane")
        inserted = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#pane-diff ins")]
        deleted = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#pane-diff del")]
        check(inserted == ["window"] and deleted == ["door"], "the difference from the old source: +%r -%r" % (inserted, deleted))
        diff = driver.find_element(By.ID, "pane-diff").text
        check(diff == "Close the doorwindow", "the diff holds both sides: %r" % diff)
        driver.execute_script("workbench.showEntry(11)")
        driver.find_element(By.CSS_SELECTOR, '.row[data-pos="11"] .nm').click()
        wait(driver, "workbench.openPos() === 11 && workbench.detailShown()", "entry 11 open in the pane")
        limits = driver.find_element(By.ID, "pane-limits").text
        check("12 / 8 文字" in limits, "the limit and the text's measure: " + limits)
        problems = [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#pane-problems li")]
        check(any(p.startswith("max-chars:") and len(p) > 12 for p in problems), "the problems in full: %r" % problems)
        driver.execute_script("workbench.showEntry(14)")
        driver.find_element(By.CSS_SELECTOR, '.row[data-pos="14"] .nm').click()
        wait(driver, "workbench.openPos() === 14 && workbench.detailShown()", "entry 14 open in the pane")
        notes = driver.find_element(By.ID, "pane-notes").text
        field = driver.find_element(By.ID, "pane-note")
        check(field.get_attribute("value") == "ボタンの中に収める\n短く" and "Shown on the title screen" in notes,
              "the notes: %r, %r" % (field.get_attribute("value"), notes))
        # The translator's note, written when the field is left; undo puts the old one back.
        field.click()
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("新しいメモ")
        field.send_keys(Keys.TAB)
        review_file_becomes(lambda r: "note\t1014\tui_noted\t新しいメモ\n" in r and "Shown on the title" in r,
                            "the note is written to the review file, the comment kept")
        wait(driver, "workbench.marksSettled()", "the note is written")
        driver.execute_script("document.activeElement.blur()")  # the page's undo, not the field's own
        keys(Keys.CONTROL, "z")
        review_file_becomes(lambda r: "note\t1014\tui_noted\tボタンの中に収める\\n短く\n" in r, "Ctrl+Z puts the old note back")
        wait(driver, "document.getElementById('pane-note').value === 'ボタンの中に収める\\n短く'", "in the pane too")

    def pieces_and_copy():
        open_editor(12)
        wait(driver, "workbench.detailShown()", "the pane knows entry 12's pieces")
        keys(Keys.ALT, "p")
        keys(Keys.ALT, "p")
        wait(driver, "workbench.text(12) === '%s{0}'", "Alt+P inserts the source's placeholders one at a time")
        area = driver.find_element(By.CSS_SELECTOR, '.row[data-pos="12"] textarea')
        area.send_keys(" 金 ")
        keys(Keys.ALT, "p")
        keys(Keys.ALT, "p")
        wait(driver, "workbench.text(12) === '%s{0} 金 <b></b>'", "then its tags")
        open_editor(13)
        keys(Keys.ALT, "c")
        wait(driver, "workbench.text(13) === 'Copy me'", "Alt+C copies the source into the translation")
        keys(Keys.ALT, Keys.ARROW_UP)
        wait(driver, "workbench.openPos() === 12", "Alt+Up opens the entry before")
        check(editing_pos() == 12, "in its editor")

    def grid_keys():
        driver.execute_script("workbench.showEntry(3)")
        driver.find_element(By.CSS_SELECTOR, '.row[data-pos="3"] .nm').click()
        wait(driver, "workbench.openPos() === 3", "a click on a row opens it")
        ActionChains(driver).send_keys(Keys.ARROW_DOWN).send_keys(Keys.ARROW_DOWN).perform()
        wait(driver, "workbench.openPos() === 5", "arrows move through the grid")
        ActionChains(driver).send_keys(Keys.ENTER).perform()
        wait(driver, "document.activeElement.tagName === 'TEXTAREA'", "Enter edits it")
        check(editing_pos() == 5, "entry 5")
        keys(Keys.ALT, "n")
        wait(driver, "workbench.openPos() !== 5", "Alt+N moves on")
        pos = driver.execute_script("return workbench.openPos()")
        check(pos == 13 and "untranslated" in driver.find_element(By.CSS_SELECTOR, '.row[data-pos="13"]').get_attribute("class"),
              "to the next untranslated (%d)" % pos)
        keys(Keys.ALT, "r")
        wait(driver, "workbench.openPos() === 15", "Alt+R to the next needing review")

    def figures():
        before = driver.execute_script("return workbench.figures()")
        open_editor(20)
        area = driver.find_element(By.CSS_SELECTOR, '.row[data-pos="20"] textarea')
        area.send_keys(Keys.CONTROL, "a")
        area.send_keys(Keys.DELETE)
        wait(driver, "workbench.settled() && workbench.figures() !== %r" % before, "an edit changes the figures")
        emptied = driver.execute_script("return workbench.figures()")
        check(emptied != before, "emptied: %s" % emptied)
        area.send_keys("訳し直し")
        keys(Keys.ALT, "m")
        wait(driver, "workbench.needsReview(20)", "marked for review")
        marked = driver.execute_script("return workbench.figures()")
        keys(Keys.CONTROL, Keys.ENTER)
        wait(driver, "!workbench.needsReview(20) && workbench.figures() !== %r" % marked, "a confirmation changes the figures")

    def two_pages():
        # A mark made on another page shows here with its changes.
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        try:
            driver.get(address)
            if not wait(driver, "window.workbench && workbench.loaded()", "a second page loads"):
                return
            driver.execute_script("workbench.showEntry(16)")
            driver.find_element(By.CSS_SELECTOR, '.row[data-pos="16"] .nm').click()
            keys(Keys.ALT, "m")
            wait(driver, "workbench.needsReview(16)", "the second page marks entry 16 for review")
        finally:
            for handle in driver.window_handles:
                if handle != first:
                    driver.switch_to.window(handle)
                    driver.close()
            driver.switch_to.window(first)
        driver.execute_script("workbench.pollChanges()")
        wait(driver, "workbench.needsReview(16)", "the first page shows the mark")

    def screenshots():
        if editing_pos() >= 0:
            keys(Keys.ESCAPE)
        # Entry 15 needs review (its button in the grid, its old source in the pane); 11 is over a limit.
        driver.execute_script("workbench.showEntry(11)")
        open_editor(15)
        for width in (1000, 1366):
            driver.set_window_size(width, 800)
            painted(driver)
            wait(driver, "workbench.detailShown()", "the pane is filled")
            painted(driver)
            path = os.path.join(args.screenshots, "workbench-pane-%d.png" % width)
            driver.save_screenshot(path)
            facts = driver.execute_script("""
                const rect = (e) => e ? e.getBoundingClientRect() : null;
                const doc = document.documentElement, pane = document.getElementById('pane');
                const button = document.querySelector('.row[data-pos="15"] .pr button.reviewed');
                const kinds = document.querySelector('.row[data-pos="11"] .pr .kinds');
                const crowded = document.querySelector('.row[data-pos="17"] .pr');
                const crowdedKinds = crowded ? crowded.querySelector('.kinds') : null;
                const actions = [...document.querySelectorAll('#pane .pane-actions button:not([hidden])')].map(rect);
                return {overflow: doc.scrollWidth - doc.clientWidth, pane: rect(pane), height: innerHeight,
                        button: rect(button), buttonText: button ? button.scrollWidth - button.clientWidth : null,
                        kinds: kinds ? [kinds.scrollWidth, kinds.clientWidth, kinds.textContent] : null,
                        actions: actions, width: innerWidth,
                        crowded: crowded ? [crowdedKinds.scrollHeight, crowdedKinds.clientHeight, crowdedKinds.textContent,
                                            crowded.title.split('\\n').length, rect(crowded.querySelector('button'))] : null};""")
            check(facts["overflow"] <= 0, "%d px: no horizontal overflow (%d)" % (width, facts["overflow"]))
            pane = facts["pane"]
            check(pane["height"] >= 120 and pane["bottom"] <= facts["height"] + 1,
                  "%d px: the pane is in view and of sensible size: %r" % (width, pane))
            b = facts["button"]
            check(b is not None and b["width"] >= 60 and b["height"] >= 14 and facts["buttonText"] <= 0,
                  "%d px: the grid's review button keeps its size: %r" % (width, b))
            k = facts["kinds"]
            check(k is not None and k[0] <= k[1] + 1 and k[2] == "length-ratio, max-chars",
                  "%d px: the problem column shows every kind: %r" % (width, k))
            c = facts["crowded"]
            named = re.match(r"^(.*?) ?(?:\+(\d+))?$", c[2]) if c else None
            counted = named and len([k for k in named.group(1).split(", ") if k]) + int(named.group(2) or 0) == c[3]
            check(c is not None and c[3] >= 3 and c[0] <= c[1] + 1 and counted and c[4]["width"] >= 60,
                  "%d px: several problems beside a review button: every kind shown or counted, none cut: %r" % (width, c))
            check(all(a["width"] >= 30 and a["right"] <= facts["width"] for a in facts["actions"]) and facts["actions"],
                  "%d px: the pane's buttons are whole and in view" % width)
            check(os.path.getsize(path) > 10000, "screenshot written to " + path)

    try:
        steps.run("load", load)
        steps.run("tab then enter", tab_then_enter, needs=["load"])
        steps.run("ctrl+enter", ctrl_enter, needs=["load"])
        steps.run("undo a confirmation", undo_confirm, needs=["ctrl+enter"])
        steps.run("mark again", mark_again, needs=["load"])
        steps.run("composition", composition, needs=["load"])
        steps.run("long texts", long_texts, needs=["load"])
        steps.run("old source and limits", old_source_and_limits, needs=["load"])
        steps.run("pieces and copy", pieces_and_copy, needs=["load"])
        steps.run("grid keys", grid_keys, needs=["load"])
        steps.run("figures", figures, needs=["load"])
        steps.run("two pages", two_pages, needs=["load"])
        steps.run("screenshots", screenshots, needs=["load"])
        check(read_stf(table_path) == table, "nothing was saved unasked")
    finally:
        driver.quit()
        if server.poll() is None:
            server.kill()
    print("browser pane test: %d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
