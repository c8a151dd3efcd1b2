#!/usr/bin/env python3
"""Writes the sandbox platform's seed data set (seed.json) to standard output.

The output depends only on the arguments: the same passwords and seed give the same
file byte for byte. Passwords are not stored; each user gets a salt and a
PBKDF2-HMAC-SHA256 hash of the password.

    python3 generate_seed.py --password DEMO_PASSWORD > seed.json
"""

import argparse
import hashlib
import json
import random
import sys

PBKDF2_ITERATIONS = 100_000

USERS = [
    # email, name, role
    ("office@orvanta.test", "Dana Whitfield", "office"),
    ("accounting@orvanta.test", "Marcus Lee", "accounting"),
    ("viewer@orvanta.test", "Priya Raman", "viewer"),
]

CUSTOMERS = [
    "Acme Property Group", "Bluewater Hospitality", "Cedar Ridge Schools", "Delta Logistics",
    "Evergreen Senior Living", "Fairview Medical Center", "Granite Peak Apartments",
    "Harbor Point Marina", "Ironwood Manufacturing", "Juniper Retail Partners",
    "Keystone Office Parks", "Lakeside Community Church", "Maple Grove Hotels",
    "Northstar Data Centers", "Oakmont Country Club", "Pinecrest Foods",
    "Quarry Lane Storage", "Riverbend Municipal", "Summit Fitness Clubs", "Trailhead Brewing Co.",
]

# city, state, postal code, latitude, longitude
CITIES = [
    ("Denver", "CO", "80202", 39.7392, -104.9903), ("Austin", "TX", "78701", 30.2672, -97.7431),
    ("Portland", "OR", "97204", 45.5152, -122.6784), ("Columbus", "OH", "43215", 39.9612, -82.9988),
    ("Raleigh", "NC", "27601", 35.7796, -78.6382), ("Phoenix", "AZ", "85004", 33.4484, -112.0740),
    ("Nashville", "TN", "37203", 36.1627, -86.7816), ("Madison", "WI", "53703", 43.0731, -89.4012),
    ("Tampa", "FL", "33602", 27.9506, -82.4572), ("Boise", "ID", "83702", 43.6150, -116.2023),
]

STREETS = ["Main St", "Oak Ave", "Market St", "Industrial Pkwy", "Lakeview Dr", "Commerce Blvd",
           "Elm St", "Harbor Rd", "Canyon Way", "Station Ln", "Mill Rd", "Broadway"]

LOCATION_KINDS = ["Headquarters", "North Campus", "Warehouse", "Main Building", "Annex",
                  "Clubhouse", "Tower A", "Distribution Center"]

SERVICE_LINES = [
    # service line, job type, weight, reference prefix, job names
    ("Fire Sprinkler", "inspection", 10, "FS", ["Annual sprinkler inspection", "Sprinkler head replacement",
                                                "Five-year internal pipe inspection"]),
    ("Fire Alarm", "inspection", 20, "FA", ["Fire alarm panel test", "Smoke detector sensitivity test",
                                            "Alarm panel battery replacement"]),
    ("Extinguishers", "service", 30, "EX", ["Extinguisher annual service", "Extinguisher hydrostatic test"]),
    ("Backflow", "inspection", 40, "BF", ["Backflow preventer test", "Backflow valve repair"]),
    ("Kitchen Hood", "service", 50, "KH", ["Kitchen hood suppression service", "Hood nozzle replacement"]),
    ("Emergency Lighting", "repair", 60, "EL", ["Emergency light duration test", "Exit sign repair"]),
]

JOB_STATUSES = ["open", "scheduled", "in_progress", "on_hold", "completed", "closed", "cancelled"]
INVOICE_STATUSES = ["draft", "ok", "failed", "pending_accounting", "processed", "void"]
TAGS = ["urgent", "annual", "inspection", "repair", "warranty", "after-hours", "sprinkler", "alarm",
        "extinguisher", "backflow", "kitchen-hood", "follow-up", "new-customer", "contract"]
TECHS = [(701, "Sam Ortega"), (702, "Lena Fischer"), (703, "Jamal Brooks"), (704, "Mei Chen"),
         (705, "Tom Kowalski"), (706, "Ava Nguyen")]
OWNERS = [(801, "Dana Whitfield", "office@orvanta.test"), (802, "Chris Patel", "chris.patel@orvanta.test"),
          (803, "Rosa Alvarez", "rosa.alvarez@orvanta.test")]
OFFICES = [(901, "Denver Office", 0), (902, "Austin Office", 1), (903, "Columbus Office", 3)]
DEFICIENCY_TEXTS = ["Sprinkler head painted over", "Corroded pipe fitting at riser",
                    "Smoke detector failed sensitivity test", "Extinguisher pressure below range",
                    "Backflow relief valve leaking", "Hood nozzle caps missing",
                    "Emergency light battery does not hold charge", "Obstructed sprinkler clearance"]

DAY = 86400
EPOCH_BASE = 1735689600  # 2025-01-01 00:00:00 UTC


def slug(text):
    return "".join(c if c.isalnum() else "-" for c in text.lower()).strip("-")


def make_address(rng, city):
    name, state, postal, lat, lon = city
    street = f"{rng.randint(100, 9899)} {rng.choice(STREETS)}"
    return {"street": street, "city": name, "state": state, "postalCode": postal}, lat, lon


def make_locations(rng, customers):
    locations = []
    location_id = 3001
    for customer in customers:
        for kind in rng.sample(LOCATION_KINDS, 2):
            city = rng.choice(CITIES)
            address, lat, lon = make_address(rng, city)
            locations.append({
                "id": location_id,
                "uri": f"/location/{location_id}",
                "name": f"{customer['name']} - {kind}",
                "refNumber": f"LOC-{location_id}",
                "lat": round(lat + rng.uniform(-0.05, 0.05), 5),
                "lon": round(lon + rng.uniform(-0.05, 0.05), 5),
                "address": address,
                "customerId": customer["id"],
            })
            location_id += 1
    return locations


def office_location(office):
    office_id, name, city_index = office
    city = CITIES[city_index]
    return {
        "id": office_id, "uri": f"/office/{office_id}", "name": name, "refNumber": f"OFF-{office_id}",
        "lat": city[3], "lon": city[4],
        "address": {"street": "1 Orvanta Plaza", "city": city[0], "state": city[1], "postalCode": city[2]},
    }


def public_location(location):
    return {k: v for k, v in location.items() if k != "customerId"}


def make_job(rng, index, customers, locations):
    job_id = 10001 + index
    number = 4001 + index
    line, job_type, weight, prefix, names = SERVICE_LINES[index % len(SERVICE_LINES)]
    customer = customers[rng.randrange(len(customers))]
    location = rng.choice([l for l in locations if l["customerId"] == customer["id"]])
    status = JOB_STATUSES[rng.randrange(len(JOB_STATUSES))]
    scheduled = None
    if status != "open" or rng.random() < 0.4:
        scheduled = EPOCH_BASE + rng.randrange(0, 180) * DAY + rng.choice([7, 8, 9, 10, 13, 14, 15]) * 3600
    completed = scheduled + rng.randrange(2, 8) * 3600 if status in ("completed", "closed") and scheduled else None
    tags = sorted(rng.sample(TAGS, rng.randrange(0, 4)), key=TAGS.index)
    techs = [{"id": t[0], "name": t[1], "email": f"{slug(t[1])}@orvanta.test"}
             for t in rng.sample(TECHS, rng.randrange(1, 3))]
    owner = OWNERS[index % len(OWNERS)]
    office = OFFICES[index % len(OFFICES)]
    appointments = []
    if scheduled is not None:
        appointments.append({
            "id": 50001 + index, "uri": f"/appointment/{50001 + index}", "name": f"Visit {number}",
            "status": "complete" if status in ("completed", "closed") else "scheduled",
            "windowStart": scheduled, "windowEnd": scheduled + 4 * 3600,
            "techs": techs, "released": status not in ("open", "on_hold"),
        })
    job = {
        "id": job_id,
        "name": rng.choice(names),
        "customName": rng.choice([None, f"{location['name']} {line.lower()} visit", ""]),
        "type": job_type,
        "jobTypeWeight": weight,
        "status": status,
        "visibility": ["office", "tech"] if status != "cancelled" else ["office"],
        "number": number,
        "refNumber": f"{prefix}-{number}",
        "description": rng.choice([None, f"{line} work at {location['name']}.",
                                   f"Customer requested {line.lower()} service; see notes."]),
        "scheduledDate": scheduled,
        "completedOn": completed,
        "serviceLine": line,
        "estimatedPrice": rng.choice([None, round(rng.uniform(150, 9500), 2)]),
        "vendor": {"id": 101, "uri": "/vendor/101", "name": "Orvanta Fire & Safety", "status": "active"},
        "customer": {"id": customer["id"], "uri": f"/customer/{customer['id']}", "name": customer["name"],
                     "status": customer["status"]},
        "location": public_location(location),
        "owner": {"id": owner[0], "uri": f"/user/{owner[0]}", "name": owner[1], "status": "active",
                  "email": owner[2]},
        "tags": [{"id": 601 + TAGS.index(t), "uri": f"/tag/{601 + TAGS.index(t)}", "name": t} for t in tags],
        "appointments": appointments,
        "currentAppointment": appointments[0] if appointments else None,
        "assignedOffice": office_location(office),
        "offices": [office_location(office)],
        "terms": rng.choice([None, {"id": 1, "name": "Net 30"}, {"id": 2, "name": "Due on receipt"}]),
        "contract": rng.choice([None, {"id": 7000 + customer["id"] % 100, "name": f"{customer['name']} service agreement"}]),
        "primaryContact": rng.choice([None, {"id": 8000 + customer["id"] % 100, "uri": f"/contact/{8000 + customer['id'] % 100}",
                                             "email": f"facilities@{slug(customer['name'])}.test"}]),
    }
    return job


ITEM_CATALOGUE = [("Inspection labour (per hour)", 95.0), ("Sprinkler head", 18.5), ("Smoke detector", 42.0),
                  ("Extinguisher recharge", 27.75), ("Backflow test kit fee", 65.0), ("Service call", 125.0),
                  ("Emergency light battery", 31.2), ("Hood nozzle", 22.4), ("Travel", 45.0)]


def make_invoice(rng, index, jobs):
    job = jobs[(index * 7) % len(jobs)]
    items = []
    for description, unit in rng.sample(ITEM_CATALOGUE, rng.randrange(1, 5)):
        quantity = rng.randrange(1, 6)
        items.append({"description": description, "quantity": quantity, "unitPrice": unit,
                      "totalPrice": round(quantity * unit, 2)})
    subtotal = round(sum(i["totalPrice"] for i in items), 2)
    tax = round(subtotal * 0.08, 2)
    issued = EPOCH_BASE + rng.randrange(0, 150) * DAY
    return {
        "id": 5001 + index,
        "invoiceNumber": f"INV-{1001 + index}",
        "status": INVOICE_STATUSES[index % len(INVOICE_STATUSES)],
        "subtotal": subtotal,
        "tax": tax,
        "totalPrice": round(subtotal + tax, 2),
        "issuedOn": issued,
        "dueDate": issued + 30 * DAY,
        "customer": job["customer"],
        "job": {"id": job["id"], "uri": f"/job/{job['id']}", "name": job["name"], "number": job["number"]},
        "location": {"id": job["location"]["id"], "name": job["location"]["name"],
                     "address": job["location"]["address"]},
        "items": items,
    }


def make_user(rng, email, name, role, password, denied):
    salt = bytes(rng.randrange(256) for _ in range(16))
    digest = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, PBKDF2_ITERATIONS)
    return {"email": email, "name": name, "role": role, "salt": salt.hex(), "iterations": PBKDF2_ITERATIONS,
            "passwordHash": digest.hex(), "deniedInvoices": denied}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--password", required=True, help="the demo password of every account")
    parser.add_argument("--seed", type=int, default=20250104)
    parser.add_argument("--jobs", type=int, default=220)
    parser.add_argument("--invoices", type=int, default=60)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    customers = [{"id": 201 + i, "name": n, "status": "active" if i % 7 else "on_hold"}
                 for i, n in enumerate(CUSTOMERS)]
    locations = make_locations(rng, customers)
    jobs = [make_job(rng, i, customers, locations) for i in range(args.jobs)]
    invoices = [make_invoice(rng, i, jobs) for i in range(args.invoices)]

    # The viewer may not see every third invoice; the office may not see two of them.
    denied = {
        "office": [invoices[10]["id"], invoices[41]["id"]],
        "accounting": [],
        "viewer": [inv["id"] for i, inv in enumerate(invoices) if i % 3 == 2],
    }
    users = [make_user(rng, e, n, r, args.password, denied[r]) for e, n, r in USERS]

    attachments, deficiencies = [], []
    for job in jobs:
        if rng.random() < 0.3:
            for _ in range(rng.randrange(1, 4)):
                attachment_id = 70001 + len(attachments)
                kind = rng.choice([("inspection-report", "application/pdf", "pdf"),
                                   ("site-photo", "image/jpeg", "jpg"),
                                   ("signed-work-order", "application/pdf", "pdf")])
                attachments.append({
                    "id": attachment_id, "jobId": job["id"], "fileName": f"{kind[0]}-{job['number']}-{attachment_id}.{kind[2]}",
                    "contentType": kind[1], "size": rng.randrange(20_000, 4_000_000),
                    "uploadedOn": (job["scheduledDate"] or EPOCH_BASE) + 6 * 3600,
                    "uploadedBy": job["owner"]["email"], "uri": f"/attachment/{attachment_id}",
                })
        if rng.random() < 0.2:
            for _ in range(rng.randrange(1, 3)):
                deficiency_id = 90001 + len(deficiencies)
                deficiencies.append({
                    "id": deficiency_id, "jobId": job["id"], "description": rng.choice(DEFICIENCY_TEXTS),
                    "severity": rng.choice(["low", "medium", "high", "critical"]),
                    "status": rng.choice(["open", "quoted", "resolved"]),
                    "reportedOn": (job["scheduledDate"] or EPOCH_BASE) + 3 * 3600,
                    "location": job["location"]["name"],
                })

    data = {"users": users, "invoices": invoices, "jobs": jobs, "attachments": attachments,
            "deficiencies": deficiencies}
    # One record per line keeps the file small and its diffs readable.
    out = sys.stdout
    out.write("{\n")
    for n, (key, records) in enumerate(data.items()):
        out.write(f' "{key}": [\n')
        lines = [json.dumps(r, sort_keys=True, separators=(",", ":")) for r in records]
        out.write(",\n".join("  " + line for line in lines))
        out.write("\n ]" + ("," if n + 1 < len(data) else "") + "\n")
    out.write("}\n")


if __name__ == "__main__":
    main()
